#pragma once
#include <QDialog>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// Drives the hand device Hand by hand; every button calls one device operation on the main thread.
class THandTestForm : public QDialog {
    Q_OBJECT
public:
    explicit THandTestForm(QWidget* owner = nullptr);

    QPushButton* OpenPortBtn;
    QPushButton* beepBtn;
    QPushButton* ClosePortBtn;
    QLabel* Label1;
    QLineEdit* HandNoTxt;
    QPushButton* ReadCardBtn;
    QPushButton* WriteCardBtn;
    QPushButton* EraseCardBtn;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Shows the number read, or empties the field when the read failed.
    void ReadCardBtnClick();
    void WriteCardBtnClick();
    void EraseCardBtnClick();
};

// Shows the dialog modally through the message-box wrapper.
void ShowHandTestDialog();
