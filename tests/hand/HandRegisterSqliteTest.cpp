// The hand register on SQLite (Client.db and files like it), and what is the register's own: the journal's
// lines and the listings of the command line.

#include <soci/soci.h>

#include <chrono>
#include <string>

#include "hand/HandRegisterJournalUnit.h"
#include "hand/HandRegisterReportUnit.h"
#include "tests/hand/HandRegisterTestSupport.h"

namespace handregistertest {
namespace {

// Each call names a new file, register1.db, register2.db and so on, so no case finds the rows of
// another.
std::string FreshSqliteDatabase()
{
    // Static, so the directory lasts until the program ends and the files outlive the call that
    // named them.
    static testsupport::TTempDir databases;
    static int count = 0;
    // The timeout is in seconds: a connection that meets a lock tries for that long before it
    // reports the database as busy.
    return "sqlite3://db=\"" + databases.File("register" + std::to_string(++count) + ".db") + "\" timeout=3";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, HandRegisterTest,
                         ::testing::Values(TRegisterEngine{
                             "SQLite", FreshSqliteDatabase,
                             [](const std::string& connection) { return connection + " readonly=1"; },
                             [](const std::string& connection, const std::string& handNo) {
                                 // The when clause limits the trigger to one tag number.
                                 // raise(abort) undoes the refused insert statement and reports
                                 // the text as its error; other rows go in as usual.
                                 soci::session session(connection);
                                 session << "create trigger TR_Refuse before insert on T_HandRegister when"
                                            " new.HandNo='" +
                                                handNo + "' begin select raise(abort, 'this tag is refused'); end";
                             }}),
                         EngineName);

// A journal entry is one line of text with tabs between the fields, so tabs, line breaks and
// backslashes inside a value have to be escaped and restored.
TEST(HandRegisterJournalTest, EveryValueComesBackFromItsLine)
{
    // The hard values are the last ones with a backslash: a backslash followed by the letter t
    // must not come back as a tab, and one at the very end must not swallow the separator behind
    // it.
    const std::vector<std::string> values = {
        "", "plain", "tab\there", "line\nbreak", "cr\rlf", "back\\slash", "\\t literally", "中文", "end\\"};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        // Row sets the number, time and request id; desk, peer and reason are set by hand below,
        // so that each text field carries the difficult value once.
        THandRegisterEntry entry{"0001-k", Row("IssueHand", value, true, value, value)};
        entry.Row.Desk = value;
        entry.Row.Peer = value;
        entry.Row.Reason = value;
        const std::string line = THandRegisterJournal::Line(entry);
        ASSERT_EQ(line.back(), '\n');
        // The only line break is the one at the end. A raw one inside a value would split the
        // entry in two when the file is read.
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        THandRegisterEntry parsed;
        // Parse expects the line without its break, which is cut off here.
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
    // The second line has the separators of an entry but no key and no values, so counting fields
    // is not enough to accept a line.
    for (const std::string& broken : {std::string("garbage\n"), std::string("\t\t\t\t\t\t1\t\t\n"),
                                      whole.substr(0, whole.size() - 4) + "2\tok\tR\n"}) {
        THandRegisterEntry entry;
        EXPECT_FALSE(THandRegisterJournal::Parse(broken.substr(0, broken.size() - 1), entry)) << broken;
    }
    // A last line without its line break was cut while being written.
    testsupport::WriteFile(dir.File("j"), whole + whole.substr(0, whole.size() - 1));
    // The second copy lacks only its final line break, so its text would parse. It is still left
    // out, and one entry remains.
    EXPECT_EQ(THandRegisterJournal(dir.File("j")).Read().size(), 1u);
}

// A comma, a quote, a line feed or a carriage return makes a field quoted, and quotes inside are
// doubled. Blanks at the edges and Chinese text do not. Each record ends in CR LF.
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
    // The control characters come out as visible text, \x1B and \x0A, while comma and quotes
    // remain and are handled by the CSV quoting around them.
    EXPECT_NE(csv.find("\"R\\x1B[2J,\"\"1\"\"\\x0A\""), std::string::npos) << csv;
    EXPECT_EQ(RegisterTable({row}).find('\x1B'), std::string::npos);
}

TEST(HandRegisterReportTest, TheAgeOfATagIsInDaysAndHours)
{
    // The fields count from 1900 and from January 0, so 124 and 2 stand for March 2024. With
    // tm_isdst at -1, mktime works out daylight saving itself. It reads the fields as local time,
    // and the texts below are read the same way.
    std::tm issued{};
    issued.tm_year = 124;
    issued.tm_mon = 2;
    issued.tm_mday = 1;
    issued.tm_hour = 10;
    issued.tm_isdst = -1;
    const auto at = std::chrono::system_clock::from_time_t(std::mktime(&issued));
    // 53 hours and 59 minutes make 2 days and 5 hours; the minutes are cut off, not rounded up.
    EXPECT_EQ(AgeText("2024-03-01 10:00:00", at + std::chrono::hours(2 * 24 + 5) + std::chrono::minutes(59)),
              "2 d 5 h");
    // An issue time in the future, as when two desks' clocks differ, gives an age of zero and not
    // a negative one.
    EXPECT_EQ(AgeText("2024-03-01 10:00:00", at - std::chrono::hours(1)), "0 d 0 h");
    EXPECT_EQ(AgeText("not a time", at), "");
}

}  // namespace
}  // namespace handregistertest
