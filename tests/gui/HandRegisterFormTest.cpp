// 手牌记录: the register's dialog from the Tools menu, with the rows of every desk, the tags out, the date
// range and the export; a register that cannot be written joins the window's warnings.
#include "tests/gui/GuiTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QTableWidget>
#include <QToolButton>

#include "common/LocalTimeUnit.h"
#include "hand/HandWordsUnit.h"
#include "register/HandRegisterFormUnit.h"
#include "host/MainFormUnit.h"
#include "tests/support/Environment.h"
#include "tests/support/FileText.h"

namespace {

// A register is filled with rows from two desks, and the tests read back the dialog's grid, its
// CSV export and the main window's warnings. Row times are counted back from today, so the same
// rows fall inside the default 30 days whenever the tests run. Most tests build the form directly
// on the global HandRegister, one opens it from the menu, and one swaps in a register whose writes
// fail. Columns are checked by number, and their meaning depends on the list shown: the hand
// number is column 4 among the rows but column 0 among the tags out.
std::string Today(int daysBack, const char* time)
{
    return QDate::currentDate().addDays(-daysBack).toString(QStringLiteral("yyyy-MM-dd")).toStdString() + " " + time;
}

// Builds the row of a successful operation. Tests that need a failure or a request id change those
// fields on the returned row before appending it. The time is text in the form that Today gives.
THandRegisterRow Row(const std::string& time, const std::string& desk, const std::string& operation,
                     const std::string& handNo)
{
    THandRegisterRow row;
    row.Time = time;
    row.Desk = desk;
    row.Peer = "10.0.0.5";
    row.Operation = operation;
    row.HandNo = handNo;
    row.Ok = true;
    row.Reason = "ok";
    return row;
}

// Each row needs an item in the column asked for, since item() returns null for a cell that was
// never set.
QStringList Column(const QTableWidget& grid, int column)
{
    QStringList values;
    for (int row = 0; row < grid.rowCount(); ++row)
        values << grid.item(row, column)->text();
    return values;
}

class HandRegisterFormTest : public guitest::TGuiTest {
protected:
    void SetUp() override
    {
        // The base fixture has to run first: it builds the services, and the rows below need
        // HandRegister to be set.
        TGuiTest::SetUp();
        ASSERT_NE(HandRegister, nullptr);
        // At 40 days this row lies outside the default range. Its tag is never erased, so it is
        // still out and turns up once the range reaches back to it.
        HandRegister->Append(Row(Today(40, "08:00:00"), "desk-1", "IssueHand", "00000001"));
        HandRegister->Append(Row(Today(2, "09:00:00"), "desk-1", "IssueHand", "0A1B2C3D"));
        HandRegister->Append(Row(Today(1, "10:00:00"), "desk-2", "IssueHand", "0B000002"));
        // This erases at desk-2 the tag that desk-1 issued two days ago. A tag is thus no longer
        // out whichever desk erased it, which leaves 0B000002 as the only one out in the default
        // range.
        HandRegister->Append(Row(Today(0, "11:00:00"), "desk-2", "EraseHand", "0A1B2C3D"));
    }
};

TEST_F(HandRegisterFormTest, ToolsMenuOpensTheRegisterWithoutThePassword)
{
    TMainForm form;
    bool shown = false;
    // No password driver is queued. A prompt would take this driver instead, fail its name check
    // and leave shown false.
    ExpectDialog<THandRegisterForm>("HandRegisterForm", [&](THandRegisterForm& dialog) {
        shown = true;
        EXPECT_EQ(dialog.windowTitle(), "手牌记录");
        dialog.reject();
    });
    form.RegisterMenuItem->trigger();
    EXPECT_TRUE(shown);
}

TEST_F(HandRegisterFormTest, ShowsTheLast30DaysOfEveryDeskThenTheTagsOutThenTheChosenRange)
{
    THandRegisterForm form(*HandRegister, RegisterRowWords(MessagesLanguage()));
    EXPECT_EQ(Column(*form.RegisterGrid, 1), (QStringList{"desk-1", "desk-2", "desk-2"}));
    EXPECT_EQ(Column(*form.RegisterGrid, 4), (QStringList{"0A1B2C3D", "0B000002", "0A1B2C3D"}));
    // Ticking the box refills the grid by itself, while the new dates below are followed by a
    // click on Refresh.
    form.TagsOutCheck->setChecked(true);
    EXPECT_EQ(Column(*form.RegisterGrid, 0), (QStringList{"0B000002"}));
    EXPECT_EQ(Column(*form.RegisterGrid, 2), (QStringList{"desk-2"}));
    // From 60 to 30 days back takes in only the row of 40 days ago. The range applies to the tags
    // out as well, and it stays in force when the box is cleared again.
    form.FromDate->setDate(QDate::currentDate().addDays(-60));
    form.ToDate->setDate(QDate::currentDate().addDays(-30));
    form.RefreshButton->click();
    EXPECT_EQ(Column(*form.RegisterGrid, 0), (QStringList{"00000001"}));
    form.TagsOutCheck->setChecked(false);
    EXPECT_EQ(Column(*form.RegisterGrid, 4), (QStringList{"00000001"}));
}

TEST_F(HandRegisterFormTest, ExportWritesWhatIsShownAsCsv)
{
    THandRegisterForm form(*HandRegister, RegisterRowWords(MessagesLanguage()));
    form.TagsOutCheck->setChecked(true);
    ASSERT_TRUE(form.ExportTo(QString::fromStdString(Dir.File("out.csv"))));
    const std::string csv = testsupport::ReadFile(Dir.File("out.csv"));
    // Two line ends: one for the heading and one for the single tag out.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2) << csv;
    EXPECT_NE(csv.find("0B000002," + Today(1, "10:00:00") + ",desk-2,10.0.0.5,"), std::string::npos) << csv;
}

// The words and the age form of the status page, in the messages' language, not the register's tokens.
TEST_F(HandRegisterFormTest, SpeaksInTheWordsOfTheStatusPage)
{
    THandRegisterRow failed = Row(Today(0, "11:30:00"), "desk-2", "ReadHand", "");
    failed.Ok = false;
    failed.Reason = "no-tag";
    HandRegister->Append(failed);
    // Stamped 54 seconds before now and not at a fixed hour, so the age is in seconds at any time
    // of day. The tables below expect it last, in the order of the appends, even when the test
    // runs before 11:30.
    HandRegister->Append(Row(LocalTimeText(std::chrono::system_clock::now() - std::chrono::seconds(54)), "desk-3",
                             "IssueHand", "0C000003"));
    // Five entries per list: the three rows of the fixture within 30 days, then the failed read
    // and the fresh issue added above.
    const struct {
        const char* Locale;
        QStringList Operations, Results, Reasons;
        QString Age;
    } cases[] = {
        {"zh_CN.UTF-8",
         {"发手牌", "发手牌", "注销手牌", "读手牌", "发手牌"},
         {"成功", "成功", "成功", "失败", "成功"},
         {"成功", "成功", "成功", "读卡器上没有手牌，或手牌不属于本系统", "成功"},
         "秒"},
        {"C.UTF-8",
         {"issue", "issue", "erase", "read", "issue"},
         {"ok", "ok", "ok", "failed", "ok"},
         {"done", "done", "done", "no tag on the reader, or a tag of another system", "done"},
         "s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Locale);
        // LC_ALL outranks LANG and the other LC_ variables. It has to be set before
        // MessagesLanguage() is called, because the form gets its words when it is built.
        const testsupport::TScopedVariable locale("LC_ALL", c.Locale);
        THandRegisterForm form(*HandRegister, RegisterRowWords(MessagesLanguage()));
        EXPECT_EQ(Column(*form.RegisterGrid, 3), c.Operations);
        EXPECT_EQ(Column(*form.RegisterGrid, 5), c.Results);
        EXPECT_EQ(Column(*form.RegisterGrid, 6), c.Reasons);
        form.TagsOutCheck->setChecked(true);
        const QStringList ages = Column(*form.RegisterGrid, 4);
        // The tags out are 0B000002 and 0C000003, and the fresh one comes second. Its age may have
        // two characters before the unit, so "54s" fits with 2 + 1, while a form with days and
        // hours would be too long.
        ASSERT_EQ(ages.size(), 2);
        // 54 s, or a second or two more on a slow run: seconds, never "0 天 0 小时".
        EXPECT_TRUE(ages[1].endsWith(c.Age) && ages[1].size() <= 2 + c.Age.size()) << ages[1].toStdString();
    }
}

TEST_F(HandRegisterFormTest, ExportWritesAFormulaAsText)
{
    THandRegisterRow row = Row(Today(0, "12:00:00"), "desk-1", "ReadHand", "0C000003");
    // Spreadsheets take a cell that starts with an equals sign as a formula and would evaluate it
    // when the export is opened.
    row.RequestId = "=HYPERLINK(\"http://evil.example\",\"x\")";
    HandRegister->Append(row);
    THandRegisterForm form(*HandRegister, RegisterRowWords(MessagesLanguage()));
    ASSERT_TRUE(form.ExportTo(QString::fromStdString(Dir.File("out.csv"))));
    const std::string csv = testsupport::ReadFile(Dir.File("out.csv"));
    // The apostrophe in front makes the cell plain text. The field is then quoted because it
    // contains commas and quotes, with each inner quote doubled, and the line end right after it
    // shows that the request id is the last column.
    EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"x\"\")\"\r\n"), std::string::npos) << csv;
}

// A register whose writes fail, as the window sees it.
class TFailingRegister : public THandRegister {
public:
    // A refused row does not raise Failures; the test sets that count itself.
    bool Append(const THandRegisterRow&) override { return false; }
    // Reading succeeds without calling the visitor, so this register looks empty and not broken.
    bool VisitRows(const THandRegisterQuery&, const THandRowVisitor&) override { return true; }
    bool VisitTagsOut(const THandRegisterQuery&, const TTagOutVisitor&) override { return true; }
    uint64_t WriteFailures() const override { return Failures; }
    std::string LastWriteFailure() const override { return "attempt to write a readonly database"; }
    uint64_t Failures = 0;
};

TEST_F(HandRegisterFormTest, RowsThatCannotBeWrittenJoinTheWarningsWhileTheWindowIsOpen)
{
    // Declared before the form so that it outlives it, since the form reaches it through the
    // global pointer.
    TFailingRegister failing;
    HandRegister = &failing;
    TMainForm form;
    form.ShowWarnings({});
    form.CheckRegisterWrites();
    // The form is never shown, so isVisible() would be false throughout. isVisibleTo() tells
    // whether the button would appear along with the form.
    EXPECT_FALSE(form.WarningsButton->isVisibleTo(&form));
    failing.Failures = 2;
    form.CheckRegisterWrites();
    EXPECT_TRUE(form.WarningsButton->isVisibleTo(&form));
    // The expected text is built from the same register, so this checks that the warning reaches
    // the action; the next line checks that it names the cause.
    EXPECT_EQ(form.WarningsAction->text().toStdString(), StartupWarningSummary({RegisterWriteWarning(failing)}));
    EXPECT_NE(RegisterWriteWarning(failing).Text.find("attempt to write a readonly database"), std::string::npos);
}

}  // namespace
