#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The administrator password prompt.
class TCheckPasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TCheckPasswordForm(QWidget* owner);

    QLabel* Image1;
    QLabel* Label1;
    QLineEdit* edtPswd;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    // Accepts on the right password; otherwise reports it and keeps the prompt open for another try.
    void btnOKClick();
};

// True exactly when the operator typed the administrator password and confirmed it.
bool CheckAdminPassword(QWidget* owner);
