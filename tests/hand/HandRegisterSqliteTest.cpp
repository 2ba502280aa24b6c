// The hand register on SQLite (Client.db and files like it), and what is the register's own: the journal's
// lines and the listings of the command line.

#include <chrono>
#include <string>

#include "hand/HandRegisterJournalUnit.h"
#include "hand/HandRegisterReportUnit.h"
#include "tests/support/Environment.h"
#include "tests/hand/HandRegisterTestSupport.h"

namespace handregistertest {
namespace {

std::string FreshSqliteDatabase()
{
    static testsupport::TTempDir databases;
    static int count = 0;
    return "sqlite3://db=\"" + databases.File("register" + std::to_string(++count) + ".db") + "\" timeout=3";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, HandRegisterTest,
                         ::testing::Values(TRegisterEngine{
                             "SQLite", FreshSqliteDatabase,
                             [](const std::string& connection) { return connection + " readonly=1"; }}),
                         EngineName);

TEST(HandRegisterJournalTest, EveryValueComesBackFromItsLine)
{
    const std::vector<std::string> values = {
        "", "plain", "tab\there", "line\nbreak", "cr\rlf", "back\\slash", "\\t literally", "中文", "end\\"};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        THandRegisterEntry entry{"0001-k", Row("IssueHand", value, true, value, value)};
        entry.Row.Desk = value;
        entry.Row.Peer = value;
        entry.Row.Reason = value;
        const std::string line = THandRegisterJournal::Line(entry);
        ASSERT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        THandRegisterEntry parsed;
        ASSERT_TRUE(THandRegisterJournal::Parse(line.substr(0, line.size() - 1), parsed));
        EXPECT_EQ(parsed.Key, entry.Key);
        EXPECT_EQ(parsed.Row.Time, value);
        EXPECT_EQ(parsed.Row.Desk, value);
        EXPECT_EQ(parsed.Row.Peer, value);
        EXPECT_EQ(parsed.Row.HandNo, value);
        EXPECT_EQ(parsed.Row.Reason, value);
        EXPECT_EQ(parsed.Row.RequestId, value);
        EXPECT_TRUE(parsed.Row.Ok);
    }
}

TEST(HandRegisterJournalTest, ACutOrForeignLineIsNoRow)
{
    testsupport::TTempDir dir;
    const std::string whole = THandRegisterJournal::Line({"0001-k", Row("IssueHand", "A0000001", true, "t", "R")});
    for (const std::string& broken : {std::string("garbage\n"), std::string("\t\t\t\t\t\t1\t\t\n"),
                                      whole.substr(0, whole.size() - 4) + "2\tok\tR\n"}) {
        THandRegisterEntry entry;
        EXPECT_FALSE(THandRegisterJournal::Parse(broken.substr(0, broken.size() - 1), entry)) << broken;
    }
    // A last line without its line break was cut while being written.
    testsupport::WriteFile(dir.File("j"), whole + whole.substr(0, whole.size() - 1));
    EXPECT_EQ(THandRegisterJournal(dir.File("j")).Read().size(), 1u);
}

TEST(HandRegisterReportTest, CsvQuotesWhatNeedsQuotingAndDoublesQuotes)
{
    struct TCase {
        std::vector<std::string> Fields;
        std::string Line;
    };
    const std::vector<TCase> cases = {
        {{"a", "b"}, "a,b\r\n"},
        {{"a,b", "c"}, "\"a,b\",c\r\n"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
        {{"two\nlines", ""}, "\"two\nlines\",\r\n"},
        {{"cr\r"}, "\"cr\r\"\r\n"},
        {{"中文", " blank "}, "中文, blank \r\n"},
    };
    for (const TCase& test : cases)
        EXPECT_EQ(CsvLine(test.Fields), test.Line);
}

TEST(HandRegisterReportTest, ValuesFromPeersAreShownWithoutTerminalControls)
{
    THandRegisterRow row = Row("ReadHand", "A0000001", true, "2024-03-05 10:00:00", "R\x1B[2J,\"1\"\n");
    const std::string csv = RegisterCsv({row});
    EXPECT_EQ(csv.find('\x1B'), std::string::npos);
    EXPECT_NE(csv.find("\"R\\x1B[2J,\"\"1\"\"\\x0A\""), std::string::npos) << csv;
    EXPECT_EQ(RegisterTable({row}).find('\x1B'), std::string::npos);
}

TEST(HandRegisterReportTest, TheAgeOfATagIsInItsTwoLargestUnits)
{
    std::tm issued{};
    issued.tm_year = 124;
    issued.tm_mon = 2;
    issued.tm_mday = 1;
    issued.tm_hour = 10;
    issued.tm_isdst = -1;
    const auto at = std::chrono::system_clock::from_time_t(std::mktime(&issued));
    using std::chrono::hours, std::chrono::minutes, std::chrono::seconds;
    const struct {
        std::chrono::seconds Out;
        const char* English;
        const char* Chinese;
    } cases[] = {
        {hours(2 * 24 + 5) + minutes(59), "2d 5h", "2天 5小时"},
        {hours(1) + minutes(5) + seconds(9), "1h 5min", "1小时 5分"},
        {minutes(3) + seconds(59), "3min", "3分"},
        {seconds(54), "54s", "54秒"},
        {-hours(1), "0s", "0秒"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.English);
        for (const auto& [locale, expected] : {std::pair{"C.UTF-8", c.English}, std::pair{"zh_CN.UTF-8", c.Chinese}}) {
            const testsupport::TScopedVariable messages("LC_ALL", locale);
            EXPECT_EQ(AgeText("2024-03-01 10:00:00", at + c.Out), expected);
        }
    }
    EXPECT_EQ(AgeText("not a time", at), "");
}

}  // namespace
}  // namespace handregistertest
