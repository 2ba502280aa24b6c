#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "hand/HandRegisterUnit.h"

class QCheckBox;
class QDateEdit;
class QDialogButtonBox;
class QPushButton;
class QTableWidget;

// 手牌记录: the register of hand tags, every desk's rows of a shared store with the desk's host name; the
// tags out alone (未注销); a date range; export of what is shown to CSV.
class THandRegisterForm : public QDialog {
    Q_OBJECT
public:
    // Shows the last 30 days of handRegister's rows.
    explicit THandRegisterForm(THandRegister& handRegister, QWidget* owner = nullptr);

    // Reads the register again for the choices made.
    void Refresh();
    // Writes what the grid shows, as CSV, to fileName; false (with an error box) when it cannot.
    bool ExportTo(const QString& fileName);

    QTableWidget* RegisterGrid;
    QCheckBox* TagsOutCheck;
    QDateEdit* FromDate;
    QDateEdit* ToDate;
    QPushButton* RefreshButton;
    QPushButton* ExportButton;
    QDialogButtonBox* ButtonBox;

private:
    void ExportButtonClick();
    void Show(const std::vector<std::string>& headings, const std::vector<std::vector<std::string>>& lines);

    THandRegister& FRegister;
    std::string FCsv;
};

// The dialog for the process's register, modal; does nothing when the program keeps none.
void ShowHandRegister(QWidget* owner);
