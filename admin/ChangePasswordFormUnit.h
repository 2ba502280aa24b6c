#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Sets a new administrator password, typed twice.
class TChangePasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TChangePasswordForm(QWidget* owner);

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* edtPswd;
    QLineEdit* edtConfirmPswd;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    // Stores and saves the new password when both entries agree; a failed save keeps the dialog open.
    void btnOKClick();
};

// Shows the change dialog; the caller has already checked the current password.
void ChangeAdminPassword(QWidget* owner);
