/*
 * Declares a fixed-size information dialog whose widgets are public members owned by the dialog as
 * Qt children and whose label texts depend on the title.
 */
#pragma once
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The About box of the program titled title.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(const QString& title, QWidget* owner = nullptr);

    QLabel* Image1;
    QLabel* lblAppTitle;
    QLabel* lblVersion;
    QLabel* lblCopyright;
    QLabel* lblCompany;
    QPlainTextEdit* mmo;
    QPushButton* btnOK;

private:
    void FormCreate(const QString& title);
};
