#pragma once
#include <QDialog>

class QCheckBox;
class QPushButton;

// The hand option dialog: shows AutoReadHand (read-only) and writes [HandOption] on OK.
class TOptionForm : public QDialog {
    Q_OBJECT
public:
    explicit TOptionForm(QWidget* owner = nullptr);

    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QCheckBox* AutoReadChk;

private:
    void FormCreate();
    // Saves and asks for a restart; a failed save is reported and the dialog still closes with OK.
    void OKBtnClick();
    void CancelBtnClick();
};

// Shows the hand option dialog modally; the hand device's option command.
void ShowHandOptionDialog();
