#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "register/HandRegisterReportUnit.h"
#include "register/HandRegisterUnit.h"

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
    // Shows the last 30 days of handRegister's rows, their operations, results and reasons in words.
    THandRegisterForm(THandRegister& handRegister, TRegisterRowWords words, QWidget* owner = nullptr);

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
    TRegisterRowWords FWords;
    std::string FCsv;
};

// The dialog for the process's register, modal, in words; does nothing when the program keeps none.
void ShowHandRegister(const TRegisterRowWords& words, QWidget* owner);
