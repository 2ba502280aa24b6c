#pragma once
#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Drives the member-card device Member by hand on the main thread; no button reports the outcome.
class TMemberTestForm : public QDialog {
    Q_OBJECT
public:
    explicit TMemberTestForm(QWidget* owner = nullptr);

    QPushButton* OpenPortBtn;
    QPushButton* ClosePortBtn;
    QPushButton* beepBtn;
    QLabel* Label3;
    QComboBox* ChannelCmb;
    QLabel* Label1;
    QLineEdit* CardNoEdit;
    QLabel* Label2;
    QLineEdit* PasswordEdit;
    QPushButton* ReadCardBtn;
    QPushButton* WriteCardBtn;

private:
    // The hotel channel only for exactly "酒店会员卡"; any other text, typed or chosen, the alliance one.
    int32_t Channel() const;
    // Shows the card number and password the device returned, whether or not it reported success.
    void ReadCardBtnClick();
    // Writes the typed card number; the password field is not used.
    void WriteCardBtnClick();
};

// Shows the dialog modally through the message-box wrapper; a command's error reaches the error box.
void ShowMemberTestDialog();
