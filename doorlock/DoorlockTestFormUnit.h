#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Drives the door-lock device Doorlock by hand on the main thread. A written card follows the issue
// rules of a PMS request (stamp, records), with the typed times taken as they are.
class TDoorlockTestForm : public QDialog {
    Q_OBJECT
public:
    // Fills the stay from the current time: check-in one hour ago, check-out two days ahead.
    explicit TDoorlockTestForm(QWidget* owner = nullptr);

    QPushButton* OpenPortBtn;
    QPushButton* beepBtn;
    QPushButton* ClosePortBtn;
    QLabel* Label2;
    QLineEdit* RoomBuildingCodeTxt;
    QLabel* Label3;
    QLineEdit* RoomFloorCodeTxt;
    QLabel* Label4;
    QLineEdit* RoomNoTxt;
    QLabel* Label7;
    QLineEdit* CheckInDateTimeTxt;
    QLabel* Label8;
    QLineEdit* CheckOutDateTimeTxt;
    QPushButton* WriteCardBtn;
    QCheckBox* IsCopyCheckBox;
    QLabel* Label1;
    QLineEdit* CardNoTxt;
    QPushButton* ReadCardBtn;
    QPushButton* EraseCardBtn;

private:
    void FormCreate();
    // Shows the number the device gave, 0 when it gave none.
    void ReadCardBtnClick();
    // Throws EConvertError, before anything is issued or recorded, when a time does not read.
    void WriteCardBtnClick();
    void EraseCardBtnClick();
};

// Shows the dialog modally through the message-box wrapper; a command's error reaches the error box.
void ShowDoorlockTestDialog();
