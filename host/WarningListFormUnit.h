#pragma once
#include <QDialog>

class QDialogButtonBox;
class QPlainTextEdit;
class QPushButton;

// Every start-up warning, one per line, to read in full and copy into a support ticket.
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
