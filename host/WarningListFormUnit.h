#pragma once
#include <QDialog>

class QDialogButtonBox;
class QPlainTextEdit;
class QPushButton;

// Every start-up warning, one per line, to read in full and copy into a support ticket. Each is shown as it is
// printed (VisibleMessage): what a peer or a file put into one cannot pass for a line of its own.
class TWarningListForm : public QDialog {
    Q_OBJECT
public:
    TWarningListForm(const QStringList& warnings, QWidget* owner = nullptr);

    QPlainTextEdit* WarningMemo;
    QPushButton* CopyButton;
    QDialogButtonBox* ButtonBox;

private:
    // The whole list to the clipboard.
    void CopyButtonClick();
};
