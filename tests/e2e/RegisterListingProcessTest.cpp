// kx720hand --tags-out and --register: the real program reads the register that a running program keeps
// open, and prints it in the locale's language, as a table or as CSV.
#include <gtest/gtest.h>

#include <soci/soci.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "admin/LogFileUnit.h"
#include "register/HandRegisterJournalUnit.h"
#include "register/HandRegisterStoreUnit.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LocaleEnvironment.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/TempDir.h"

namespace {

using Strings = std::vector<std::string>;

// Seeds hand registers in temporary directories and runs the real kx720hand on them, then compares
// its exit code, output and error text. The main fixture keeps its store open while the program
// reads the same directory; other tests close the store first, build the table by hand or start
// with none. This builder makes the rows: a successful one gets the reason ok, a failed one
// no-tag. What is out follows from the order of issues and erases, so the times and order of the
// rows decide the expected listings. Rows must be flushed or put in the journal before the program
// runs.
THandRegisterRow Row(const std::string& time, const std::string& operation, const std::string& handNo, bool ok,
                     const std::string& requestId)
{
    THandRegisterRow row;
    row.Time = time;
    row.Desk = "desk-1";
    row.Peer = "10.0.0.5";
    row.Operation = operation;
    row.HandNo = handNo;
    row.Ok = ok;
    row.Reason = ok ? "ok" : "no-tag";
    row.RequestId = requestId;
    return row;
}

// Each test starts with four stored rows. A0000001 is issued and never erased, so it is out;
// B0000002 is issued and erased again, so it is not. The expected texts below depend on exactly
// these rows, so a changed or added row alters several tests.
class RegisterListingProcessTest : public ::testing::Test {
protected:
    RegisterListingProcessTest()
        : Register(TRecordStore::ConnectionFor("", Dir.Dir()), THandRegisterStore::JournalFileFor(Dir.Dir()), "desk-1",
                   0)
    {
        // Set before the store is opened, and only after SavedGlobals has been built, as members
        // are constructed before this body runs.
        LogFile = nullptr;
        Register.Open();
        // The request ID holds a comma and quotes, so the CSV must enclose it and double the
        // quotes: R,"1" becomes "R,""1""".
        Register.Append(Row("2024-03-05 10:00:00", "IssueHand", "A0000001", true, "R,\"1\""));
        // A failed read has neither hand number nor request ID, which leaves two empty CSV cells,
        // one in the middle and one at the end of the line.
        Register.Append(Row("2024-03-05 10:01:00", "ReadHand", "", false, ""));
        Register.Append(Row("2024-03-06 09:00:00", "IssueHand", "B0000002", true, "R-3"));
        Register.Append(Row("2024-03-06 10:00:00", "EraseHand", "B0000002", true, "R-4"));
        // The program keeps the store open, as a running server does.
        Register.Flush();
    }

    // Takes the arguments by value, so adding the data directory does not change the caller's
    // list. The language is a whole setting such as LANG=C.UTF-8.
    testsupport::TProgramRun Run(Strings arguments, const std::string& lang)
    {
        arguments.push_back("--data-dir");
        arguments.push_back(Dir.Dir());
        return testsupport::RunProgram(KX720HAND_EXECUTABLE, arguments, testsupport::LocaleEnvironment({lang}),
                                       Scratch.Dir());
    }

    // The order of these members matters: Register is built from Dir's path, so Dir must come
    // before it. Destruction runs backwards, so the store goes before its directory, and
    // SavedGlobals goes last.
    testsupport::TProcessWideValues SavedGlobals;
    testsupport::TTempDir Dir;
    testsupport::TTempDir Scratch;
    THandRegisterStore Register;
};

TEST_F(RegisterListingProcessTest, RegisterAsCsvInEnglishAndChinese)
{
    // The percent signs keep the result column apart from the reason column: %ok% is translated,
    // while the plain ok after it is a reason that stays the same in both languages.
    const std::string rows = "2024-03-05 10:00:00,desk-1,10.0.0.5,IssueHand,A0000001,%ok%,ok,\"R,\"\"1\"\"\"\r\n"
                             "2024-03-05 10:01:00,desk-1,10.0.0.5,ReadHand,,%failed%,no-tag,\r\n"
                             "2024-03-06 09:00:00,desk-1,10.0.0.5,IssueHand,B0000002,%ok%,ok,R-3\r\n"
                             "2024-03-06 10:00:00,desk-1,10.0.0.5,EraseHand,B0000002,%ok%,ok,R-4\r\n";
    const struct {
        std::string Lang;
        std::string Heading;
        std::string Ok;
        std::string Failed;
    } cases[] = {
        {"LANG=C.UTF-8", "Time,Desk,Peer,Operation,Hand number,Result,Reason,Request ID\r\n", "succeeded", "failed"},
        {"LANG=zh_CN.UTF-8", "时间,前台,对端地址,操作,手牌号,结果,原因,请求编号\r\n", "成功", "失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lang);
        const auto run = Run({"--register", "--csv"}, c.Lang);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
        // The inner replacement fills in the successes and the outer one the failures, so one set
        // of rows serves both languages.
        const std::string expected =
            std::regex_replace(std::regex_replace(rows, std::regex("%ok%"), c.Ok), std::regex("%failed%"), c.Failed);
        EXPECT_EQ(run.Output, c.Heading + expected);
        EXPECT_EQ(run.Errors, "");
    }
}

// The day given is included: the row of 2024-03-06 09:00:00 is listed, those of 2024-03-05 are
// not. The lower-case b0000002 finds B0000002, and the two options cover both ways to give a
// value, after a space and after an equals sign.
TEST_F(RegisterListingProcessTest, RegisterOfOneTagSinceADay)
{
    const auto run = Run({"--register", "--since", "2024-03-06", "--hand=b0000002"}, "LANG=C.UTF-8");
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    // Columns are as wide as their longest cell plus two spaces. Result has six letters but
    // succeeded has nine, so five spaces follow the heading.
    EXPECT_EQ(run.Output,
              "Time                 Desk    Peer      Operation  Hand number  Result     Reason  Request ID\n"
              "2024-03-06 09:00:00  desk-1  10.0.0.5  IssueHand  B0000002     succeeded  ok      R-3\n"
              "2024-03-06 10:00:00  desk-1  10.0.0.5  EraseHand  B0000002     succeeded  ok      R-4\n");
}

// The time a tag has been out grows with the clock, so the output is matched by a pattern instead
// of a fixed text. The pattern must cover the whole output, which also proves that the erased
// B0000002 is not listed.
TEST_F(RegisterListingProcessTest, TagsOutInEnglishAndChinese)
{
    const struct {
        std::string Lang;
        std::string Heading;
        std::string Age;
    } cases[] = {
        {"LANG=C.UTF-8", "Hand number  Issued at            Desk    Peer      Out for\n", "[0-9]+d [0-9]+h"},
        {"LANG=zh_CN.UTF-8", "手牌号    发放时间             前台    对端地址  已发出\n", "[0-9]+天 [0-9]+小时"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lang);
        const auto run = Run({"--tags-out"}, c.Lang);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
        // The number of spaces after the hand number varies by language: the English heading is 11
        // wide and leaves five after A0000001, while the Chinese one takes 6 cells, so the
        // 8-character number sets the width and two remain. The headings go into the pattern as
        // they are, so they must hold no pattern characters.
        EXPECT_TRUE(std::regex_match(run.Output, std::regex(c.Heading +
                                                            "A0000001 +2024-03-05 10:00:00  desk-1  "
                                                            "10\\.0\\.0\\.5  " +
                                                            c.Age + "\n")))
            << run.Output;
        // A0000001 was issued on 2024-03-05, before the day given, so no tag is left to list.
        const auto csv = Run({"--tags-out", "--csv", "--since=2024-03-06"}, c.Lang);
        EXPECT_EQ(csv.ExitCode, 0);
        EXPECT_EQ(csv.Output.find('\n'), csv.Output.size() - 1) << "only the heading: " << csv.Output;
    }
}

// A spreadsheet takes a cell that begins with =, +, - or @ as a formula; a leading apostrophe
// makes it text. The rows cover all four characters, in the request ID and in the desk name, and
// both listings are checked.
TEST(RegisterListingProcessCsvTest, ValuesThatWouldOpenAsFormulasBeginWithAQuote)
{
    testsupport::TProcessWideValues saved;
    testsupport::TTempDir dir;
    testsupport::TTempDir scratch;
    LogFile = nullptr;
    {
        // This store lives only in the inner block, so it is closed before the program starts.
        THandRegisterStore store(TRecordStore::ConnectionFor("", dir.Dir()),
                                 THandRegisterStore::JournalFileFor(dir.Dir()), "desk-1", 0);
        store.Open();
        store.Append(Row("2024-03-05 10:00:00", "ReadHand", "", false, "=HYPERLINK(\"http://evil.example\",\"x\")"));
        store.Append(Row("2024-03-05 10:01:00", "ReadHand", "", false, "+1+cmd|' /C calc'!A0"));
        // An issue, not a read, so that this desk name also appears among the tags that are out.
        THandRegisterRow issue = Row("2024-03-05 10:02:00", "IssueHand", "A0000001", true, "@SUM(1+1)");
        issue.Desk = "-desk";
        store.Append(issue);
    }
    const auto run = [&](const Strings& arguments) {
        Strings all = arguments;
        all.insert(all.end(), {"--csv", "--data-dir", dir.Dir()});
        return testsupport::RunProgram(KX720HAND_EXECUTABLE, all, testsupport::LocaleEnvironment({"LANG=C.UTF-8"}),
                                       scratch.Dir());
    };
    const auto listing = run({"--register"});
    EXPECT_EQ(listing.ExitCode, 0) << listing.Errors;
    // The apostrophe is part of the value, so it stands inside the enclosing quotes of the first
    // row. The second and third values hold no comma or double quote and are written without
    // enclosing quotes.
    EXPECT_EQ(listing.Output, "Time,Desk,Peer,Operation,Hand number,Result,Reason,Request ID\r\n"
                              "2024-03-05 10:00:00,desk-1,10.0.0.5,ReadHand,,failed,no-tag,"
                              "\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"x\"\")\"\r\n"
                              "2024-03-05 10:01:00,desk-1,10.0.0.5,ReadHand,,failed,no-tag,'+1+cmd|' /C calc'!A0\r\n"
                              "2024-03-05 10:02:00,'-desk,10.0.0.5,IssueHand,A0000001,succeeded,ok,'@SUM(1+1)\r\n");
    const auto tags = run({"--tags-out"});
    EXPECT_EQ(tags.ExitCode, 0) << tags.Errors;
    // The match stops before the last cell, which changes with the clock.
    EXPECT_NE(tags.Output.find("\r\nA0000001,2024-03-05 10:02:00,'-desk,10.0.0.5,"), std::string::npos) << tags.Output;
}

// Beside a server of the earlier version, whose table has no store sequence yet: both listings read it as that
// version did, in the order of the keys, and leave it as it is.
TEST(RegisterListingProcessEarlierTest, ATableOfTheEarlierVersionIsListed)
{
    testsupport::TTempDir dir;
    testsupport::TTempDir scratch;
    {
        // The block closes this connection before the program opens the same database file.
        soci::session earlier("sqlite3://db=" + dir.File("Client.db"));
        earlier << "create table T_HandRegister(RowKey varchar(64) not null, RecordTime varchar(19) not null,"
                   " DeskName varchar(255) not null, PeerAddress varchar(64) not null, Operation varchar(16) not null,"
                   " HandNo varchar(16) not null, Succeeded integer not null, Reason varchar(32) not null,"
                   " RequestID varchar(255) not null, constraint UQ_HandRegister_RowKey unique (RowKey))";
        // The rows go in as k2, k1, k3, so insertion order differs from key order. Read in
        // insertion order, the erase of A0000001 would come before its issue and the tag would
        // wrongly count as out.
        earlier << "insert into T_HandRegister values('k2', '2024-03-05 10:01:00', 'desk-0', '10.0.0.5', 'EraseHand',"
                   " 'A0000001', 1, 'ok', 'R-2'), ('k1', '2024-03-05 10:00:00', 'desk-0', '10.0.0.5', 'IssueHand',"
                   " 'A0000001', 1, 'ok', 'R-1'), ('k3', '2024-03-05 10:02:00', 'desk-0', '10.0.0.5', 'IssueHand',"
                   " 'B0000002', 1, 'ok', 'R-3')";
    }
    const auto run = [&](const std::string& mode) {
        return testsupport::RunProgram(KX720HAND_EXECUTABLE, {mode, "--csv", "--data-dir", dir.Dir()},
                                       testsupport::LocaleEnvironment({"LANG=C.UTF-8"}), scratch.Dir());
    };
    const auto listing = run("--register");
    EXPECT_EQ(listing.ExitCode, 0) << listing.Errors;
    EXPECT_EQ(listing.Output, "Time,Desk,Peer,Operation,Hand number,Result,Reason,Request ID\r\n"
                              "2024-03-05 10:00:00,desk-0,10.0.0.5,IssueHand,A0000001,succeeded,ok,R-1\r\n"
                              "2024-03-05 10:01:00,desk-0,10.0.0.5,EraseHand,A0000001,succeeded,ok,R-2\r\n"
                              "2024-03-05 10:02:00,desk-0,10.0.0.5,IssueHand,B0000002,succeeded,ok,R-3\r\n");
    const auto tags = run("--tags-out");
    EXPECT_EQ(tags.ExitCode, 0) << tags.Errors;
    EXPECT_TRUE(tags.Output.find("\r\nB0000002,2024-03-05 10:02:00,desk-0,10.0.0.5,") != std::string::npos &&
                tags.Output.find("A0000001") == std::string::npos)
        << tags.Output;
    soci::session after("sqlite3://db=" + dir.File("Client.db"));
    // The column must still be missing after both listings, so selecting it fails; had a listing
    // brought the table up to date, this would succeed.
    EXPECT_THROW(after << "select count(StoreSequence) from T_HandRegister", soci::soci_error);
}

// Exit code 1 stands for a register that cannot be read, 2 for arguments that are refused.
TEST(RegisterListingProcessErrorTest, AStoreThatCannotBeReadExits1AndAWrongDate2)
{
    testsupport::TTempDir dir;
    testsupport::TTempDir scratch;
    const auto missing = testsupport::RunProgram(KX720HAND_EXECUTABLE, {"--tags-out", "--data-dir", dir.Dir()},
                                                 testsupport::LocaleEnvironment({"LANG=C.UTF-8"}), scratch.Dir());
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_NE(missing.Errors.find("kx720hand: the hand register cannot be read: "), std::string::npos)
        << missing.Errors;
    // Reading created no store.
    EXPECT_FALSE(std::filesystem::exists(dir.File("Client.db")));
    // In turn: a well-formed date that is not in the calendar, a hand number that is too short,
    // one of the right length with letters that are not hexadecimal digits, and --csv beside a
    // mode that lists nothing. The message below names the second argument, so each list needs at
    // least two.
    for (const Strings& arguments :
         {Strings{"--register", "--since", "2024-02-30"}, Strings{"--tags-out", "--hand", "A1"},
          Strings{"--register", "--hand", "XYZ00000"}, Strings{"--headless", "--csv"}}) {
        const auto refused = testsupport::RunProgram(KX720HAND_EXECUTABLE, arguments,
                                                     testsupport::LocaleEnvironment({"LANG=C.UTF-8"}), scratch.Dir());
        EXPECT_EQ(refused.ExitCode, 2) << arguments[1];
    }
}

}  // namespace

namespace {

// Rows a server answered and did not store before it was killed wait in the journal: the listings have them, each
// once beside the store's (a journal may still hold a stored row), and their erases and issues decide the tags out.
TEST_F(RegisterListingProcessTest, RowsWaitingInTheJournalAreListedOnce)
{
    // The key is not known beforehand, so it is read back from the store; A0000001 has a single
    // stored row.
    std::string storedKey;
    THandRegisterTable(TRecordStore::ConnectionFor("", Dir.Dir()))
        .VisitRows({"", "A0000001"}, [&storedKey](const std::string& key, const THandRegisterRow&) {
            if (storedKey.empty())
                storedKey = key;
        });
    ASSERT_FALSE(storedKey.empty());
    THandRegisterJournal journal(THandRegisterStore::JournalFileFor(Dir.Dir()));
    // Same key as the stored issue, so this row must not be counted a second time.
    journal.Append({storedKey, Row("2024-03-05 10:00:00", "IssueHand", "A0000001", true, "R,\"1\"")});
    // These two keys are not in the store. The erase takes A0000001 off the tags out and the issue
    // adds C0000003.
    journal.Append({"7fffffffffffff00-j", Row("2024-03-07 08:00:00", "EraseHand", "A0000001", true, "R-5")});
    journal.Append({"7fffffffffffff01-j", Row("2024-03-07 08:01:00", "IssueHand", "C0000003", true, "R-6")});

    const auto listed = Run({"--register", "--csv", "--since", "2024-03-06"}, "LANG=C.UTF-8");
    EXPECT_EQ(listed.ExitCode, 0) << listed.Errors;
    EXPECT_EQ(listed.Output, "Time,Desk,Peer,Operation,Hand number,Result,Reason,Request ID\r\n"
                             "2024-03-06 09:00:00,desk-1,10.0.0.5,IssueHand,B0000002,succeeded,ok,R-3\r\n"
                             "2024-03-06 10:00:00,desk-1,10.0.0.5,EraseHand,B0000002,succeeded,ok,R-4\r\n"
                             "2024-03-07 08:00:00,desk-1,10.0.0.5,EraseHand,A0000001,succeeded,ok,R-5\r\n"
                             "2024-03-07 08:01:00,desk-1,10.0.0.5,IssueHand,C0000003,succeeded,ok,R-6\r\n");
    const auto all = Run({"--register", "--csv"}, "LANG=C.UTF-8");
    // One heading, four stored rows and two that are only in the journal; listing the repeated row
    // twice would give eight lines.
    EXPECT_EQ(std::count(all.Output.begin(), all.Output.end(), '\n'), 1 + 4 + 2) << all.Output;
    const auto tags = Run({"--tags-out"}, "LANG=C.UTF-8");
    EXPECT_TRUE(std::regex_match(tags.Output, std::regex("Hand number  Issued at            Desk    Peer      Out for\n"
                                                         "C0000003     2024-03-07 08:01:00  desk-1  10\\.0\\.0\\.5  "
                                                         "[0-9]+d [0-9]+h\n")))
        << tags.Output;
}

// More rows than one statement of the store gives: the table's columns fit every row, and every row is there.
TEST_F(RegisterListingProcessTest, AListingLongerThanAPageIsWhole)
{
    const std::string wide(40, 'w');
    // All rows share one time, so the time cannot tell where one page ends and the next begins.
    // The long request ID comes late, at row 2222, where columns measured on the first rows alone
    // would miss it.
    for (int i = 0; i < 2500; ++i)
        Register.Append(Row("2024-03-08 10:00:00", "ReadHand", "D0000004", true, i == 2222 ? wide : "R"));
    Register.Flush();
    const auto run = Run({"--register", "--since", "2024-03-08"}, "LANG=C.UTF-8");
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    // 2500 rows and the heading; the four seeded rows are older than the day given.
    EXPECT_EQ(std::count(run.Output.begin(), run.Output.end(), '\n'), 2501);
    EXPECT_NE(run.Output.find("Result     Reason  Request ID\n"), std::string::npos) << run.Output.substr(0, 200);
    EXPECT_NE(run.Output.find("succeeded  ok      " + wide + "\n"), std::string::npos);
}

}  // namespace
