/*
 * Builds a modal dialog that lists the register's rows, or only the tags still out, for a range of
 * days, and saves the listing as CSV. Refresh reads the dates and the check box, queries the
 * register from the first day, drops what lies after the last day and hands headings and lines to
 * Show, which fills both the grid and FCsv. ExportTo writes FCsv, so a file holds the listing of
 * the last Refresh. The check box and the refresh button reread the register; changing a date
 * alone does not.
 */
#include "register/HandRegisterFormUnit.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

#include "admin/MessageBoxUnit.h"
#include "common/TranslationUnit.h"
#include "register/HandRegisterQueryUnit.h"
#include "register/HandRegisterReportUnit.h"

namespace {

// Gives the day in the form a register time begins with, so that the two compare as text: 5 March
// 2024 becomes 2024-03-05.
std::string DayText(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

}  // namespace

// The dialog owns its widgets as their parent and keeps words for itself, but holds handRegister
// by reference, so the register must outlive the dialog.
THandRegisterForm::THandRegisterForm(THandRegister& handRegister, TRegisterRowWords words, QWidget* owner)
    : QDialog(owner)
    , RegisterGrid(new QTableWidget(this))
    , TagsOutCheck(new QCheckBox(QStringLiteral("未注销"), this))
    , FromDate(new QDateEdit(QDate::currentDate().addDays(-30), this))
    , ToDate(new QDateEdit(QDate::currentDate(), this))
    , RefreshButton(new QPushButton(QStringLiteral("刷新(&R)"), this))
    , ExportButton(new QPushButton(QStringLiteral("导出(&E)..."), this))
    , ButtonBox(new QDialogButtonBox(QDialogButtonBox::Close, this))
    , FRegister(handRegister)
    , FWords(std::move(words))
{
    setObjectName(QStringLiteral("HandRegisterForm"));
    setWindowTitle(QStringLiteral("手牌记录"));
    RegisterGrid->setObjectName(QStringLiteral("RegisterGrid"));
    RegisterGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RegisterGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    RegisterGrid->verticalHeader()->setVisible(false);
    TagsOutCheck->setObjectName(QStringLiteral("TagsOutCheck"));
    for (QDateEdit* date : {FromDate, ToDate}) {
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setCalendarPopup(true);
    }
    FromDate->setObjectName(QStringLiteral("FromDate"));
    ToDate->setObjectName(QStringLiteral("ToDate"));
    RefreshButton->setObjectName(QStringLiteral("RefreshButton"));
    ExportButton->setObjectName(QStringLiteral("ExportButton"));
    ButtonBox->setObjectName(QStringLiteral("ButtonBox"));
    connect(TagsOutCheck, &QCheckBox::toggled, this, &THandRegisterForm::Refresh);
    connect(RefreshButton, &QPushButton::clicked, this, &THandRegisterForm::Refresh);
    connect(ExportButton, &QPushButton::clicked, this,
            TMessageBox::Guarded(this, &THandRegisterForm::ExportButtonClick));
    // The Close button has the reject role, so pressing it arrives as rejected.
    connect(ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* choices = new QHBoxLayout;
    choices->addWidget(TagsOutCheck);
    choices->addSpacing(16);
    choices->addWidget(new QLabel(QStringLiteral("从"), this));
    choices->addWidget(FromDate);
    choices->addWidget(new QLabel(QStringLiteral("到"), this));
    choices->addWidget(ToDate);
    choices->addStretch();
    choices->addWidget(RefreshButton);
    choices->addWidget(ExportButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addWidget(RegisterGrid);
    layout->addWidget(ButtonBox);
    resize(900, 480);
    // Comes last because Refresh reads the dates and the check box and fills the grid.
    Refresh();
}

void THandRegisterForm::Refresh()
{
    const std::string from = DayText(FromDate->date());
    const std::string to = DayText(ToDate->date());
    // One reading of the clock serves all tags of the listing, so that their lines agree with each
    // other.
    const auto now = std::chrono::system_clock::now();
    std::vector<std::vector<std::string>> lines;
    if (TagsOutCheck->isChecked()) {
        // The register takes only the first day; the last day is tested here. With 2024-03-05 as
        // the last day, a tag issued at 2024-03-05 18:30:00 is listed and one issued at 2024-03-06
        // 00:00:00 is not.
        for (const TTagOut& tag : FRegister.TagsOut(from))
            if (OnOrBeforeDay(tag.IssuedAt, to))
                lines.push_back(TagOutFields(tag, now));
        Show(TagsOutHeadings(), lines);
        return;
    }
    for (const THandRegisterRow& row : FRegister.Rows({from, ""}))
        if (OnOrBeforeDay(row.Time, to))
            lines.push_back(RegisterFieldsInWords(row, FWords));
    Show(RegisterHeadings(), lines);
}

void THandRegisterForm::Show(const std::vector<std::string>& headings,
                             const std::vector<std::vector<std::string>>& lines)
{
    FCsv = CsvLine(headings);
    for (const std::vector<std::string>& line : lines)
        FCsv += CsvLine(line);
    // The two listings have different columns, so the old headings and items go first and both
    // counts are set anew. The counts must be set before the items, since setItem cannot place one
    // outside them.
    RegisterGrid->clear();
    RegisterGrid->setColumnCount(static_cast<int>(headings.size()));
    RegisterGrid->setRowCount(static_cast<int>(lines.size()));
    QStringList labels;
    for (const std::string& heading : headings)
        labels << QString::fromStdString(heading);
    RegisterGrid->setHorizontalHeaderLabels(labels);
    // The grid takes ownership of the items created here.
    for (size_t row = 0; row < lines.size(); ++row)
        for (size_t column = 0; column < lines[row].size(); ++column)
            RegisterGrid->setItem(static_cast<int>(row), static_cast<int>(column),
                                  new QTableWidgetItem(QString::fromStdString(lines[row][column])));
    RegisterGrid->resizeColumnsToContents();
}

bool THandRegisterForm::ExportTo(const QString& fileName)
{
    QFile file(fileName);
    // The bytes go out unchanged, as no text mode is asked for. An existing file loses its old
    // content on opening, and a count short of the whole size is a failure like a refused opening.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(FCsv.data(), static_cast<qint64>(FCsv.size())) != static_cast<qint64>(FCsv.size())) {
        TMessageBox::ShowError(this, QString::fromStdString(Format(Tr("cannot write %1: %2"), fileName.toStdString(),
                                                                   file.errorString().toStdString())));
        return false;
    }
    return true;
}

void THandRegisterForm::ExportButtonClick()
{
    const QString fileName = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出手牌记录"), QStringLiteral("手牌记录.csv"), QStringLiteral("CSV (*.csv)"));
    // The name is empty when the user cancels. The result of ExportTo is not needed here, because
    // it has already shown its error.
    if (!fileName.isEmpty())
        ExportTo(fileName);
}

void ShowHandRegister(const TRegisterRowWords& words, QWidget* owner)
{
    if (!HandRegister)
        return;
    // The form holds the register by reference, so HandRegister must not be destroyed while the
    // dialog runs.
    THandRegisterForm form(*HandRegister, words, owner);
    TMessageBox::ExecModal(form);
}
