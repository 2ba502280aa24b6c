// The hand register on SQLite (Client.db and files like it), and what is the register's own: the journal's
// lines and the listings of the command line.

#include <sys/stat.h>

#include <atomic>
#include <soci/soci.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "register/HandRegisterJournalUnit.h"
#include "register/HandRegisterReportUnit.h"
#include "tests/support/Environment.h"
#include "tests/register/HandRegisterTestSupport.h"

namespace handregistertest {
namespace {

// Directory and counter are static, so they last beyond one test: the first call names
// register1.db, the next register2.db, and a test that asks for several databases gets separate
// files. The timeout lets a session wait up to three seconds for a lock that another one holds, as
// when two desks write to one store.
std::string FreshSqliteDatabase()
{
    static testsupport::TTempDir databases;
    static int count = 0;
    return "sqlite3://db=\"" + databases.File("register" + std::to_string(++count) + ".db") + "\" timeout=3";
}

INSTANTIATE_TEST_SUITE_P(Sqlite, HandRegisterTest,
                         ::testing::Values(TRegisterEngine{
                             "SQLite", FreshSqliteDatabase,
                             [](const std::string& connection) { return connection + " readonly=1"; },
                             [](const std::string& connection, const std::string& handNo) {
                                 // The trigger makes the insert of this one hand number fail and
                                 // lets the others pass, which stands for a row refused for its
                                 // value. SQLite takes no bound parameters in a trigger, so the
                                 // number is part of the statement. The message is looked for
                                 // later in the file of rows set aside.
                                 soci::session session(connection);
                                 session << "create trigger TR_Refuse before insert on T_HandRegister when"
                                            " new.HandNo='" +
                                                handNo + "' begin select raise(abort, 'this tag is refused'); end";
                             }}),
                         EngineName);

TEST(HandRegisterJournalTest, EveryValueComesBackFromItsLine)
{
    // Tabs part the fields of a line and a line break ends it, so values holding these or the
    // escaping backslash are the hard ones. A backslash followed by a t must come back as two
    // characters and not as a tab, and a backslash at the end must not swallow the separator after
    // it.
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
        // The first line break found is the last character, so a reader that splits the file at
        // line breaks gets one row per line.
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        THandRegisterEntry parsed;
        // Parse takes the line without its line break, as std::getline would hand it over.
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
    // The second text has tabs like a row, but its first six fields are empty: separators alone do
    // not make a row.
    for (const std::string& broken : {std::string("garbage\n"), std::string("\t\t\t\t\t\t1\t\t\n"),
                                      whole.substr(0, whole.size() - 4) + "2\tok\tR\n"}) {
        THandRegisterEntry entry;
        EXPECT_FALSE(THandRegisterJournal::Parse(broken.substr(0, broken.size() - 1), entry)) << broken;
    }
    // A last line without its line break was cut while being written.
    testsupport::WriteFile(dir.File("j"), whole + whole.substr(0, whole.size() - 1));
    // The second copy lacks nothing but its line break and still does not count, since an append
    // that was cut short cannot be told from a complete one.
    EXPECT_EQ(THandRegisterJournal(dir.File("j")).Read().size(), 1u);
}

TEST(HandRegisterReportTest, CsvQuotesWhatNeedsQuotingAndDoublesQuotes)
{
    struct TCase {
        std::vector<std::string> Fields;
        std::string Line;
    };
    // A comma, a quote, a line feed or a carriage return puts the field in quotes; blanks at its
    // ends and Chinese text do not. Lines end in CR LF whatever the fields hold.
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

TEST(HandRegisterReportTest, ACellThatWouldOpenAsAFormulaBeginsWithAQuote)
{
    struct TCase {
        std::string Value;
        std::string Field;
    };
    // The first character decides, so "a=1" and "R-42" stay as they are. The apostrophe goes in
    // front first and the usual quoting follows: @SUM(1,2) becomes '@SUM(1,2) and then, for its
    // comma, stands in double quotes. A tab calls for the apostrophe but not for quotes, a
    // carriage return for both.
    const std::vector<TCase> cases = {
        {"=HYPERLINK(\"http://evil.example\")", "\"'=HYPERLINK(\"\"http://evil.example\"\")\""},
        {"+1+cmd|' /C calc'!A0", "'+1+cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"@SUM(1,2)", "\"'@SUM(1,2)\""},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"a=1", "a=1"},
        {"R-42", "R-42"},
        {"'quoted", "'quoted"},
        {"", ""},
    };
    for (const TCase& test : cases)
        EXPECT_EQ(CsvField(test.Value), test.Field) << test.Value;
    // Every CSV of the register goes through it.
    THandRegisterRow row = Row("ReadHand", "A0000001", true, "2024-03-05 10:00:00", "@SUM(1)");
    // The request ID is the last column, hence the line end right after it.
    EXPECT_NE(RegisterCsv({row}).find(",'@SUM(1)\r\n"), std::string::npos) << RegisterCsv({row});
    // The issue time begins with a digit and stays bare between the three values that get an
    // apostrophe.
    TTagOut tag{"=1+1", "2024-03-05 10:00:00", "-desk", "+peer"};
    EXPECT_NE(TagsOutCsv({tag}, std::chrono::system_clock::now()).find("'=1+1,2024-03-05 10:00:00,'-desk,'+peer,"),
              std::string::npos);
}

// A journal in the test's directory with a row line maker.
class HandRegisterJournalFileTest : public ::testing::Test {
protected:
    // Key, time and hand number are fixed, so two lines differ by their request ID alone and a
    // plain ID of n more bytes makes the line n bytes longer.
    std::string Line(const std::string& requestId) const
    {
        return THandRegisterJournal::Line({"k", Row("IssueHand", "A0000001", true, "t", requestId)});
    }
    std::vector<std::string> RequestIds(const std::vector<THandRegisterEntry>& entries) const
    {
        std::vector<std::string> ids;
        for (const THandRegisterEntry& entry : entries)
            ids.push_back(entry.Row.RequestId);
        return ids;
    }

    testsupport::TProcessWideValues SavedGlobals;
    // Has to stand before FileName, SysOptions and Log: members are initialised in the order of
    // their declaration, and these three take their paths from it.
    testsupport::TTempDir Dir;
    // A second directory for the targets of links, so that a write through a link would show up
    // away from the journal.
    testsupport::TTempDir Outside;
    const std::string FileName = THandRegisterStore::JournalFileFor(Dir.Dir());
    TSysOption SysOptions{Dir.File("Option.ini")};
    TLogFile Log{Dir.File("test.LOG"), SysOptions};
};

TEST_F(HandRegisterJournalFileTest, ALineOverTheBoundIsSkippedAndLoggedAndTheRowsAroundItAreRead)
{
    // The globals point at the fixture's own objects, so what Read logs lands in the test.LOG that
    // is compared at the end.
    SysOption = &SysOptions;
    LogFile = &Log;
    const std::string overBound(THandRegisterJournal::MaxLineBytes + 1, 'x');
    const std::string atBound = Line(std::string(THandRegisterJournal::MaxLineBytes - Line("").size() + 1, 'y'));
    ASSERT_EQ(atBound.size(), THandRegisterJournal::MaxLineBytes + 1);  // with its line break
    // Two pieces are over the bound, but the last one has no line break and is the cut end of the
    // file, so the log speaks of 1 line.
    testsupport::WriteFile(FileName, Line("R-1") + overBound + "\n" + atBound + Line("R-2") + overBound);
    const std::vector<THandRegisterEntry> entries = THandRegisterJournal(FileName).Read();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Row.RequestId, "R-1");
    EXPECT_EQ(entries[1].Row.RequestId.size(), atBound.size() - Line("").size());
    EXPECT_EQ(entries[2].Row.RequestId, "R-2");
    EXPECT_EQ(testsupport::ReadLogEntries(Dir.File("test.LOG")),
              std::vector<std::string>{"the hand register's journal " + FileName +
                                       " holds 1 line longer than 65536 bytes: skipped"});
}

TEST_F(HandRegisterJournalFileTest, SomethingElseInTheJournalsPlaceIsRefusedNeitherFollowedNorWaitedFor)
{
    const std::string target = Outside.File("target");
    struct TCase {
        std::string Name;
        std::function<void()> Make;
        std::string Problem;
    };
    // Opening a FIFO to read can block until a writer comes, so it must be recognised beforehand.
    // A hard link looks like a regular file of its own, which is why it has its own message.
    const std::vector<TCase> cases = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(FileName.c_str(), 0600), 0); }, "it is no regular file"},
        {"symbolic link", [&] { std::filesystem::create_symlink(target, FileName); }, "it is a symbolic link"},
        {"hard link", [&] { std::filesystem::create_hard_link(target, FileName); }, "it is a hard link"},
        {"directory", [&] { std::filesystem::create_directory(FileName); }, "it is no regular file"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // The target holds a valid row, so a link that was followed would show as a row in Read or
        // as a changed target after Append.
        testsupport::WriteFile(target, Line("R-outside"));
        test.Make();
        EXPECT_NE(THandRegisterJournal::PlaceProblem(FileName).find(test.Problem), std::string::npos)
            << THandRegisterJournal::PlaceProblem(FileName);
        THandRegisterJournal journal(FileName);
        EXPECT_TRUE(journal.Read().empty());
        // Reading such a place gives no rows, but appending throws: a row that cannot be kept must
        // not pass as written.
        EXPECT_THROW(journal.Append({"k", Row("ReadHand", "", false)}), std::runtime_error);
        EXPECT_EQ(testsupport::ReadFile(target), Line("R-outside"));
        std::filesystem::remove(FileName);
    }
    // With the last obstacle removed nothing stands at the name, and a missing journal is no
    // problem.
    EXPECT_EQ(THandRegisterJournal::PlaceProblem(FileName), "");
}

TEST_F(HandRegisterJournalFileTest, ReplaceTakesThePlaceOfWhateverAKilledRunOrAnotherUserLeftAtTheNewFile)
{
    const std::string newName = FileName + ".new";
    const std::string target = Outside.File("target");
    // What may stand at the ".new" name before Replace needs it. The links lead to a file outside
    // the journal's directory, which must keep its content.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"stale file", [&] { testsupport::WriteFile(newName, Line("R-stale")); }},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(newName.c_str(), 0600), 0); }},
        {"symbolic link", [&] { std::filesystem::create_symlink(target, newName); }},
        {"hard link", [&] { std::filesystem::create_hard_link(target, newName); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        testsupport::WriteFile(target, "kept\n");
        THandRegisterJournal journal(FileName);
        ASSERT_EQ(journal.WaitUntilDurable(journal.Append({"k-R-1", Row("IssueHand", "A0000001", true, "t", "R-1")})),
                  true);
        make();
        // Replace leaves just the rows it is given, so R-1 goes. The append after it must reach
        // the new file and not the one replaced, or R-3 would be missing from the read below.
        journal.Replace({{"k-R-2", Row("IssueHand", "A0000001", true, "t", "R-2")}});
        const std::uint64_t row = journal.Append({"k-R-3", Row("IssueHand", "A0000001", true, "t", "R-3")});
        EXPECT_TRUE(journal.WaitUntilDurable(row));
        EXPECT_EQ(RequestIds(THandRegisterJournal(FileName).Read()), (std::vector<std::string>{"R-2", "R-3"}));
        // symlink_status looks at the name itself and does not follow a link there, so a link left
        // behind would be seen even without its target.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(newName)));
        EXPECT_EQ(testsupport::ReadFile(target), "kept\n");
        std::filesystem::remove(FileName);
    }
}

TEST_F(HandRegisterJournalFileTest, WritersWaitingTogetherEachHearTheirRowIsOnTheDisk)
{
    THandRegisterJournal journal(FileName);
    std::mutex appending;
    std::vector<std::thread> threads;
    std::atomic<int> durable{0};
    for (int thread = 0; thread < 8; ++thread)
        threads.emplace_back([&, thread] {
            for (int i = 0; i < 50; ++i) {
                std::uint64_t row = 0;
                {
                    // The lock covers the append alone, so one thread at a time appends. The wait
                    // is outside it, otherwise no two writers would ever wait together.
                    const std::lock_guard lock(appending);
                    row = journal.Append({"k", Row("ReadHand", "", false, "t", std::to_string(thread))});
                }
                // Adds 1 for a row reported durable and 0 otherwise; 8 threads with 50 rows each
                // make 400.
                durable += journal.WaitUntilDurable(row);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(durable, 400);
    EXPECT_EQ(THandRegisterJournal(FileName).Read().size(), 400u);
}

TEST(HandRegisterReportTest, ValuesFromPeersAreShownWithoutTerminalControls)
{
    // Escape and "[2J" together clear a terminal's screen. In the CSV the control characters
    // become the visible texts \x1B and \x0A, and the comma and the quotes bring the usual quoting
    // on top.
    THandRegisterRow row = Row("ReadHand", "A0000001", true, "2024-03-05 10:00:00", "R\x1B[2J,\"1\"\n");
    const std::string csv = RegisterCsv({row});
    EXPECT_EQ(csv.find('\x1B'), std::string::npos);
    EXPECT_NE(csv.find("\"R\\x1B[2J,\"\"1\"\"\\x0A\""), std::string::npos) << csv;
    EXPECT_EQ(RegisterTable({row}).find('\x1B'), std::string::npos);
}

TEST(HandRegisterReportTest, TheAgeOfATagIsInItsTwoLargestUnits)
{
    // tm_year counts from 1900 and tm_mon from 0, so this is 1 March 2024, 10:00 local time. The
    // -1 leaves it to mktime whether summer time applies.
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
        // One process asks in both languages in turn, so AgeText has to go by the variable at the
        // time of the call and not by the language it met first.
        for (const auto& [locale, expected] : {std::pair{"C.UTF-8", c.English}, std::pair{"zh_CN.UTF-8", c.Chinese}}) {
            const testsupport::TScopedVariable messages("LC_ALL", locale);
            EXPECT_EQ(AgeText("2024-03-01 10:00:00", at + c.Out), expected);
        }
    }
    // A time that cannot be read gives an empty text instead of a wrong age.
    EXPECT_EQ(AgeText("not a time", at), "");
}

}  // namespace
}  // namespace handregistertest
