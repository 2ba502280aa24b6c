// The hand register on a record store, for every engine the test program instantiates it with.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <soci/soci.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

#include "register/HandRegisterJournalUnit.h"
#include "register/HandRegisterReadUnit.h"
#include "register/HandRegisterRejectsUnit.h"
#include "tests/register/HandRegisterTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileConditions.h"

namespace handregistertest {
namespace {

// Keeps the order of the tags, so comparisons with its result check the order of the listing too.
std::vector<std::string> HandNumbers(const std::vector<TTagOut>& tags)
{
    std::vector<std::string> numbers;
    for (const TTagOut& tag : tags)
        numbers.push_back(tag.HandNo);
    return numbers;
}

TEST_P(HandRegisterTest, EveryOperationIsARowWithEveryValue)
{
    auto handRegister = OpenRegister("front-desk");
    THandRegisterRow issue = Row("IssueHand", "0A1B2C3D", true, "", "R-42");
    // Quotes and a piece of SQL in the request ID must come back unchanged, which they do only if
    // the value reaches the store as data and not as part of the statement.
    THandRegisterRow read = Row("ReadHand", "", false, "", "引号\"'; drop table T_HandRegister; --");
    read.Peer = "10.0.0.5";
    // This row brings its own time, and a desk is set below; the register must keep both instead
    // of putting in its clock and its own desk name.
    THandRegisterRow erase = Row("EraseHand", "0A1B2C3D", true, "2030-01-02 03:04:05");
    erase.Desk = "other-desk";
    for (const THandRegisterRow& row : {issue, read, erase})
        EXPECT_TRUE(handRegister->Append(row));

    // Read without a Flush before: rows still waiting in the journal are part of the answer, in
    // the order they were appended.
    const std::vector<THandRegisterRow> rows = handRegister->Rows({});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Operation, "IssueHand");
    EXPECT_EQ(rows[0].HandNo, "0A1B2C3D");
    EXPECT_TRUE(rows[0].Ok);
    EXPECT_EQ(rows[0].Reason, "ok");
    EXPECT_EQ(rows[0].RequestId, "R-42");
    EXPECT_EQ(rows[0].Peer, "127.0.0.1");
    // Filled in by the register when the caller left them empty.
    EXPECT_EQ(rows[0].Desk, "front-desk");
    // The length of "2024-03-05 10:00:00"; the value itself comes from the clock and cannot be
    // compared.
    EXPECT_EQ(rows[0].Time.size(), 19u);
    EXPECT_EQ(rows[1].Operation, "ReadHand");
    EXPECT_FALSE(rows[1].Ok);
    EXPECT_EQ(rows[1].Reason, "no-tag");
    EXPECT_EQ(rows[1].RequestId, read.RequestId);
    EXPECT_EQ(rows[1].Peer, "10.0.0.5");
    EXPECT_EQ(rows[2].Time, "2030-01-02 03:04:05");
    EXPECT_EQ(rows[2].Desk, "other-desk");
    EXPECT_EQ(handRegister->WriteFailures(), 0u);
}

TEST_P(HandRegisterTest, RowsAreChosenBySinceAndHand)
{
    auto handRegister = OpenRegister();
    handRegister->Append(Row("IssueHand", "00000001", true, "2024-03-04 23:59:59"));
    handRegister->Append(Row("IssueHand", "00000002", true, "2024-03-05 00:00:00"));
    handRegister->Append(Row("EraseHand", "00000001", true, "2024-03-06 08:00:00"));
    // A query is a time to start from and a hand number, and an empty one sets no condition. The
    // bare day begins at its midnight, so 00:00:00 on 5 March is in and the row one second earlier
    // is out.
    EXPECT_EQ(handRegister->Rows({"2024-03-05", ""}).size(), 2u);
    EXPECT_EQ(handRegister->Rows({"", "00000001"}).size(), 2u);
    // Both conditions must hold: the first row has the right tag but is too early, the second is
    // in time but belongs to another tag.
    const auto rows = handRegister->Rows({"2024-03-05", "00000001"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Operation, "EraseHand");
}

TEST_P(HandRegisterTest, TagsOutAreTheTagsWhoseLastSuccessfulIssueOrEraseIsAnIssue)
{
    struct TCase {
        const char* Name;
        std::vector<THandRegisterRow> Rows;
        std::vector<std::string> Out;
    };
    // Failed operations and reads change nothing about a tag. In the last case both rows carry the
    // same second, so the time cannot decide which came last; the order in which the rows were
    // stored does.
    const std::vector<TCase> cases = {
        {"issued", {Row("IssueHand", "A0000001", true)}, {"A0000001"}},
        {"issued then erased", {Row("IssueHand", "A0000001", true), Row("EraseHand", "A0000001", true)}, {}},
        {"issued again after the erase",
         {Row("IssueHand", "A0000001", true), Row("EraseHand", "A0000001", true), Row("IssueHand", "A0000001", true)},
         {"A0000001"}},
        {"failed issue", {Row("IssueHand", "A0000001", false)}, {}},
        {"failed erase", {Row("IssueHand", "A0000001", true), Row("EraseHand", "A0000001", false)}, {"A0000001"}},
        {"read after the issue", {Row("IssueHand", "A0000001", true), Row("ReadHand", "A0000001", true)}, {"A0000001"}},
        {"two tags, one erased",
         {Row("IssueHand", "A0000001", true), Row("IssueHand", "B0000002", true), Row("EraseHand", "A0000001", true)},
         {"B0000002"}},
        {"erased in the same second as issued",
         {Row("IssueHand", "A0000001", true, "2024-01-01 10:00:00"),
          Row("EraseHand", "A0000001", true, "2024-01-01 10:00:00")},
         {}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // A new database for each case, so that no tag of the case before is counted. The 0 is the
        // keeping time in days and turns the removal of old rows off.
        auto handRegister = OpenRegister("desk", 0, GetParam().FreshDatabase());
        for (const THandRegisterRow& row : test.Rows)
            handRegister->Append(row);
        EXPECT_EQ(HandNumbers(handRegister->TagsOut("")), test.Out);
    }
}

TEST_P(HandRegisterTest, TagsOutSinceCountsTheDayOfTheIssue)
{
    auto handRegister = OpenRegister("desk-9");
    THandRegisterRow early = Row("IssueHand", "A0000001", true, "2024-03-04 10:00:00");
    early.Peer = "10.0.0.7";
    handRegister->Append(early);
    handRegister->Append(Row("IssueHand", "B0000002", true, "2024-03-05 10:00:00"));
    // An empty text sets no lower bound; the tags come in the order of their issue.
    const std::vector<TTagOut> all = handRegister->TagsOut("");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].HandNo, "A0000001");
    EXPECT_EQ(all[0].IssuedAt, "2024-03-04 10:00:00");
    EXPECT_EQ(all[0].Desk, "desk-9");
    EXPECT_EQ(all[0].Peer, "10.0.0.7");
    // A was issued the day before, so it drops out of this listing although it is still out.
    EXPECT_EQ(HandNumbers(handRegister->TagsOut("2024-03-05")), std::vector<std::string>{"B0000002"});
}

TEST_P(HandRegisterTest, AStoreRefusingWritesLosesNoRowAndCountsAndLogsTheFailure)
{
    // The table exists; then the store becomes read-only.
    OpenRegister().reset();
    {
        // A read-only PostgreSQL session refuses even the table's "create if not exists", so it does not open.
        auto handRegister = std::make_unique<THandRegisterStore>(
            GetParam().ReadOnly(Connection), THandRegisterStore::JournalFileFor(Dir.Dir()), "desk-1", 0);
        // The result is not checked because the engines differ in it. The appends below must
        // succeed either way, as they need the journal and not the store.
        handRegister->Open();
        EXPECT_TRUE(handRegister->Append(Row("IssueHand", "A0000001", true, "", "R-1")));
        EXPECT_TRUE(handRegister->Append(Row("IssueHand", "B0000002", true, "", "R-2")));
        EXPECT_FALSE(handRegister->Flush());
        // Tries the same two rows again. The count stays at 2 because it counts rows and not
        // attempts.
        EXPECT_FALSE(handRegister->Flush());
        EXPECT_EQ(handRegister->WriteFailures(), 2u);
        // A store that refused before does not stop later rows from being taken into the journal.
        EXPECT_TRUE(handRegister->Append(Row("EraseHand", "A0000001", true, "", "R-3")));
        EXPECT_FALSE(handRegister->Flush());
        // Each row counted once, however often it is tried.
        EXPECT_EQ(handRegister->WriteFailures(), 3u);
        EXPECT_NE(handRegister->LastWriteFailure(), "");
    }
    const std::vector<std::string> entries = Entries();
    const auto failures = std::count_if(entries.begin(), entries.end(), [](const std::string& entry) {
        return entry.find("the hand register cannot be written") != std::string::npos;
    });
    // Three flushes failed, but the log got a single entry: an outage must not fill the log with
    // one line per attempt.
    EXPECT_EQ(failures, 1);
    // The journal kept them for the store that takes them.
    auto handRegister = OpenRegister();
    // The new store works on the same journal file, which is how it comes by the rows the
    // read-only one could not store, in their old order.
    const auto rows = handRegister->Rows({});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].RequestId, "R-3");
    // A was issued by R-1 and erased by R-3, so B alone is out; the erase counts although it had
    // to wait in the journal too.
    EXPECT_EQ(HandNumbers(handRegister->TagsOut("")), std::vector<std::string>{"B0000002"});
}

// The stop as the program makes it: the thread ended, then what it did not store left in the journal.
std::string StopAndLeave(THandRegisterStore& handRegister)
{
    // The thread has to end first: while it runs it may still store rows, and what is left for the
    // journal would not be settled. Stop gets a time limit and tells whether the thread ended. The
    // text returned is empty when no row is lost.
    EXPECT_TRUE(handRegister.Stop(testsupport::ProcessGuard));
    return handRegister.LeaveWaitingRows().Lost;
}

TEST_P(HandRegisterTest, AStopThatCannotKeepRowsSaysHowManyAndTheJournalsRowsComeBack)
{
    // Creates the table over the writable connection and closes the register again, since the
    // read-only store below cannot create it.
    OpenRegister().reset();
    const std::string journal = THandRegisterStore::JournalFileFor(Dir.Dir());
    std::string problem;
    {
        THandRegisterStore handRegister(GetParam().ReadOnly(Connection), journal, "desk-1", 0);
        handRegister.Open();
        // Enough that the log, smaller, still takes its entries below the limit that fills the journal.
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(handRegister.Append(Row("ReadHand", "A0000001", true, "", "R-" + std::to_string(i))));
        // The disk is full from here on: neither the journal nor the store takes a row.
        const testsupport::TFileSizeLimit full(std::filesystem::file_size(journal));
        // False tells the caller that the row was not kept by the journal. These two are the rows
        // that the text at the stop has to count.
        EXPECT_FALSE(handRegister.Append(Row("IssueHand", "B0000002", true, "", "R-lost-1")));
        EXPECT_FALSE(handRegister.Append(Row("EraseHand", "A0000001", true, "", "R-lost-2")));
        // Called while the limit still holds, so the last attempt to put the two rows into the
        // journal fails as well.
        problem = StopAndLeave(handRegister);
    }
    // Found at position 0, so the message begins with this text. The file name and the system's
    // error after it are left open.
    EXPECT_EQ(problem.find("2 answered rows of the hand register are lost: neither the store nor the journal took "
                           "them: cannot write "),
              0u)
        << problem;
    const std::vector<std::string> entries = Entries();
    // The log carries the very text that the stop returned.
    EXPECT_NE(std::find(entries.begin(), entries.end(), problem), entries.end());
    const auto rows = OpenRegister()->Rows({});
    // The 50 rows appended before the limit come back from the journal, R-0 to R-49; the two lost
    // ones do not appear.
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_EQ(rows[49].RequestId, "R-49");
}

TEST_P(HandRegisterTest, AStopThatKeepsEveryRowInTheJournalSaysNothing)
{
    OpenRegister().reset();
    THandRegisterStore handRegister(GetParam().ReadOnly(Connection), THandRegisterStore::JournalFileFor(Dir.Dir()),
                                    "desk-1", 0);
    handRegister.Open();
    EXPECT_TRUE(handRegister.Append(Row("IssueHand", "A0000001", true, "", "R-1")));
    // The store refused the row, but the journal has it, so nothing is lost and there is nothing
    // to report.
    EXPECT_EQ(StopAndLeave(handRegister), "");
    // Stopping a second time is allowed: the thread has already ended, and the answer stays the
    // same.
    EXPECT_EQ(StopAndLeave(handRegister), "");
}

TEST_P(HandRegisterTest, OldRowsGoDailyButTheIssueOfATagStillOutStays)
{
    // Seven days kept: with 10 March as today, 3 March is the first day that stays, and rows up to
    // 2 March 23:59:59 are old.
    auto handRegister = OpenRegister("desk-1", 7);
    handRegister->Append(Row("IssueHand", "A0000001", true, "2024-03-02 23:59:59"));  // out, kept
    handRegister->Append(Row("IssueHand", "B0000002", true, "2024-03-01 10:00:00"));
    handRegister->Append(Row("EraseHand", "B0000002", true, "2024-03-02 10:00:00"));  // both go
    handRegister->Append(Row("ReadHand", "A0000001", true, "2024-03-02 12:00:00"));   // goes
    handRegister->Append(Row("ReadHand", "C0000003", false, "2024-03-03 00:00:00"));  // first day kept
    handRegister->Append(Row("ReadHand", "C0000003", false, "2024-03-10 09:00:00"));  // today's
    // Puts the rows into the store before the removal, which is counted on stored rows.
    handRegister->Flush();
    // The three are the issue and the erase of B and the read of A. The issue of A is just as old
    // but stays, because without it the tag would vanish from the list of tags out.
    EXPECT_EQ(handRegister->RemoveOldRows(
                  std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::March, std::chrono::day{10}}),
              3);
    const auto rows = handRegister->Rows({});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].HandNo, "A0000001");
    EXPECT_EQ(rows[0].Operation, "IssueHand");
    EXPECT_EQ(rows[1].HandNo, "C0000003");
    EXPECT_EQ(HandNumbers(handRegister->TagsOut("")), std::vector<std::string>{"A0000001"});
}

// A clock far ahead (or a keeping time past the calendar's start) removes nothing that the newest stored
// row's day would keep.
TEST_P(HandRegisterTest, OldRowsAreCountedFromTheNewestStoredRowNotFromAClockFarAhead)
{
    using namespace std::chrono;
    struct TCase {
        const char* Name;
        int32_t KeepDays;
        year_month_day Today;
        long long Removed;
        bool Warned;
    };
    // Counted from the newest row, 10 March 2024, 30 days reach back to 9 February: the row of 1
    // January goes and that of 20 February stays. Counted from the clock in 2025 the border would
    // be 14 March 2025 and the three rows would go. The huge keeping time reaches back further
    // than a std::chrono::year can count, and must then remove nothing instead of wrapping round.
    const std::vector<TCase> cases = {
        {"clock 400 days ahead", 30, year{2025} / April / 13, 1, true},
        {"keeping time past the calendar's start", 999999999, year{2024} / March / 10, 0, false},
        {"today's clock", 30, year{2024} / March / 10, 1, false},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        const std::string connection = GetParam().FreshDatabase();
        auto handRegister = OpenRegister("desk-1", test.KeepDays, connection);
        handRegister->Append(Row("ReadHand", "A0000001", true, "2024-01-01 10:00:00"));  // 69 days before
        handRegister->Append(Row("ReadHand", "A0000001", true, "2024-02-20 10:00:00"));  // 19 days before
        handRegister->Append(Row("ReadHand", "A0000001", true, "2024-03-10 09:00:00"));  // the newest
        handRegister->Flush();
        // The log goes on from case to case, so the search for the warning starts at the entries
        // added from here on.
        const size_t entriesBefore = Entries().size();
        // Today is handed in and not taken from the clock, which lets the case play a clock that
        // is far ahead.
        EXPECT_EQ(handRegister->RemoveOldRows(test.Today), test.Removed);
        EXPECT_EQ(handRegister->Rows({}).size(), 3u - static_cast<size_t>(test.Removed));
        const std::vector<std::string> entries = Entries();
        // The warning has to name the newest row's time, so that a reader of the log can see which
        // of the two dates is wrong.
        const bool warned = std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(entriesBefore), entries.end(),
                                        [](const std::string& entry) {
                                            return entry.find("after the newest row of the hand register (2024-03-10 "
                                                              "09:00:00)") != std::string::npos;
                                        });
        EXPECT_EQ(warned, test.Warned);
    }
}

TEST_P(HandRegisterTest, KeepDaysZeroKeepsEveryRow)
{
    // 0 does not mean that rows older than today go: it turns the removal off, and a row 24 years
    // old stays.
    auto handRegister = OpenRegister("desk-1", 0);
    handRegister->Append(Row("ReadHand", "A0000001", true, "2000-01-01 00:00:00"));
    handRegister->Flush();
    EXPECT_EQ(handRegister->RemoveOldRows(
                  std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::March, std::chrono::day{10}}),
              0);
    EXPECT_EQ(handRegister->Rows({}).size(), 1u);
}

TEST_P(HandRegisterTest, AStoreOfAnEarlierVersionGetsTheRegisterAndKeepsItsDoorlockRows)
{
    {
        // A store that holds a table of the door locks but no register yet. The session closes
        // with its block, before the register opens the same database.
        soci::session earlier(Connection);
        earlier << "create table T_Room(RoomNo varchar(255), LastCheckInTime double precision)";
        earlier << "insert into T_Room(RoomNo, LastCheckInTime) values('0101', 39500.5)";
    }
    // Opening adds the register's table beside the one that is there.
    auto handRegister = OpenRegister();
    handRegister->Append(Row("IssueHand", "A0000001", true));
    EXPECT_EQ(handRegister->Rows({}).size(), 1u);
    soci::session after(Connection);
    double stamp = 0;
    after << "select LastCheckInTime from T_Room where RoomNo='0101'", soci::into(stamp);
    // Compared for equality on purpose: 39500.5 has an exact binary form, so a value left
    // untouched comes back bit for bit.
    EXPECT_EQ(stamp, 39500.5);
}

TEST_P(HandRegisterTest, TwoDesksOnOneStoreSeeEachOthersRowsAndTags)
{
    // The journal's file name follows from the directory, so the second desk needs a directory of
    // its own; with the first desk's it would share that desk's journal.
    testsupport::TTempDir otherDir;
    auto first = OpenRegister("desk-1");
    THandRegisterStore second(Connection, THandRegisterStore::JournalFileFor(otherDir.Dir()), "desk-2", 0);
    ASSERT_TRUE(second.Open());
    first->Append(Row("IssueHand", "A0000001", true));
    second.Append(Row("IssueHand", "B0000002", true));
    // Has the issue of A in the store before the other desk erases the tag. The order of storing
    // decides whether a tag is out, so an erase stored ahead of its issue would leave A on the
    // list.
    first->Flush();
    // A tag issued at one desk and erased at the other is back.
    second.Append(Row("EraseHand", "A0000001", true));
    // What another desk appended reaches the store a moment later.
    second.Flush();
    // The first desk reads the rows of the second from the shared store, as it does not know the
    // other's journal.
    const auto tags = first->TagsOut("");
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].HandNo, "B0000002");
    EXPECT_EQ(tags[0].Desk, "desk-2");
    std::set<std::string> desks;
    for (const THandRegisterRow& row : second.Rows({}))
        desks.insert(row.Desk);
    EXPECT_EQ(desks, (std::set<std::string>{"desk-1", "desk-2"}));
}

TEST_P(HandRegisterTest, ALongRequestIdIsStoredCutAtACharacterAndStopsNoRowAfterIt)
{
    std::string chinese;
    for (int i = 0; i < 30; ++i)
        chinese += "引";
    struct TCase {
        const char* Name;
        std::string RequestId;
        std::string Stored;
    };
    // At most 64 bytes are stored. The sign for the cut takes three bytes in UTF-8, which leaves
    // 61 for the text: 61 + 3 = 64. Thirty Chinese characters are 90 bytes; cutting at 61 would
    // split one, so 60 bytes or 20 characters stay, and 63 bytes are stored.
    const std::vector<TCase> cases = {
        {"64 bytes, whole", std::string(64, 'a'), std::string(64, 'a')},
        {"256 characters", std::string(256, 'r'), std::string(61, 'r') + "…"},
        {"16 KiB", std::string(16384, 'k'), std::string(61, 'k') + "…"},
        // The 61st byte is inside the 21st character, which goes whole.
        {"three-byte characters", chinese, chinese.substr(0, 60) + "…"},
    };
    auto handRegister = OpenRegister();
    for (const TCase& test : cases)
        EXPECT_TRUE(handRegister->Append(Row("ReadHand", "A0000001", true, "", test.RequestId)));
    // A short row behind the long ones: had one of them been refused for its length, this row
    // could have been held up.
    EXPECT_TRUE(handRegister->Append(Row("IssueHand", "B0000002", true, "", "after")));
    EXPECT_TRUE(handRegister->Flush());
    const auto rows = handRegister->Rows({});
    ASSERT_EQ(rows.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        EXPECT_EQ(rows[i].RequestId, cases[i].Stored);
        EXPECT_LE(rows[i].RequestId.size(), MaxStoredRequestIdBytes);
    }
    EXPECT_EQ(rows.back().RequestId, "after");
    EXPECT_EQ(HandNumbers(handRegister->TagsOut("")), std::vector<std::string>{"B0000002"});
    // Cutting an ID is no failure; the row counts as stored.
    EXPECT_EQ(handRegister->WriteFailures(), 0u);
}

TEST_P(HandRegisterTest, ARowTheStoreRefusesIsSetAsideAndTheRowsAroundItAreStored)
{
    auto handRegister = OpenRegister();
    // From here on the store refuses rows with this hand number and takes the others.
    GetParam().RefuseHand(Connection, "BAD00001");
    // The refused row stands between two good ones, so a batch that failed as a whole, or stopped
    // at the refused row, would lose R-3 or hold it back.
    for (const THandRegisterRow& row :
         {Row("IssueHand", "A0000001", true, "", "R-1"), Row("IssueHand", "BAD00001", true, "", "R-2"),
          Row("IssueHand", "B0000002", true, "", "R-3")})
        handRegister->Append(row);
    // True although one row was refused: a row set aside is dealt with, and waiting for it would
    // block the rows after it for good.
    EXPECT_TRUE(handRegister->Flush());
    handRegister->Append(Row("EraseHand", "BAD00001", true, "", "R-4"));
    handRegister->Append(Row("EraseHand", "A0000001", true, "", "R-5"));
    EXPECT_TRUE(handRegister->Flush());

    std::vector<std::string> stored;
    for (const THandRegisterRow& row : handRegister->Rows({}))
        stored.push_back(row.RequestId);
    // R-4 in the second flush meets the same refusal, and R-5 behind it is stored all the same.
    EXPECT_EQ(stored, (std::vector<std::string>{"R-1", "R-3", "R-5"}));
    EXPECT_EQ(HandNumbers(handRegister->TagsOut("")), std::vector<std::string>{"B0000002"});
    // One for R-2 and one for R-4: rows set aside count as write failures even though Flush
    // succeeded.
    EXPECT_EQ(handRegister->WriteFailures(), 2u);
    const std::string journal = THandRegisterStore::JournalFileFor(Dir.Dir());
    // Rows set aside leave the journal as the stored ones do, or they would be tried again at the
    // next start.
    EXPECT_TRUE(THandRegisterJournal(journal).Read().empty());

    // The set-aside rows in the journal's form, each after its reason.
    std::istringstream rejected(testsupport::ReadFile(THandRegisterRejects::FileFor(journal)));
    std::vector<std::string> reasons, setAside;
    // std::getline drops the line break, which is the form Parse expects. Lines beginning with "#
    // " are reasons, the rest are rows that can be read back like those of a journal.
    for (std::string line; std::getline(rejected, line);) {
        THandRegisterEntry entry;
        if (line.starts_with("# "))
            reasons.push_back(line);
        else if (THandRegisterJournal::Parse(line, entry))
            setAside.push_back(entry.Row.RequestId);
    }
    EXPECT_EQ(setAside, (std::vector<std::string>{"R-2", "R-4"}));
    ASSERT_EQ(reasons.size(), 2u);
    // The database's own message from RefuseHand is passed on in the reason, so a reader learns
    // why the row was refused.
    EXPECT_NE(reasons[0].find("this tag is refused"), std::string::npos) << reasons[0];
    const std::vector<std::string> entries = Entries();
    // Warned once a minute at most.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& entry) { return entry.find("set aside in") != std::string::npos; }),
              1);
}

TEST_P(HandRegisterTest, RowsBeyondTheWaitingCeilingAreLostCountedAndWarned)
{
    // Serves to measure one line of the journal. The key and the desk are filled in with the
    // length of what the register gives, and R-0 is as long as R-1 to R-5, so the rows below make
    // lines of the same size.
    THandRegisterEntry sample{"0000000000000000-0000000000000000",
                              Row("ReadHand", "A0000001", true, "2024-03-04 10:00:00", "R-0")};
    sample.Row.Desk = "desk-1";
    const uint64_t lineBytes = THandRegisterJournal::Line(sample).size();
    struct TCase {
        const char* Name;
        THandRegisterLimits Limits;
    };
    // The limits are waiting rows, waiting bytes and rows a day, and 0 sets none. Both cases let
    // three rows in: with lines of 100 bytes the second allows 350, so three take 300 and a fourth
    // would need 400.
    const std::vector<TCase> cases = {
        {"rows", {3, 0, 0}},
        {"bytes", {0, 3 * lineBytes + lineBytes / 2, 0}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        testsupport::TTempDir dir;
        // Entries of the case before are in the same log, so the count below starts after them.
        const size_t entriesBefore = Entries().size();
        // Never opened: nothing leaves the journal, as with a database that is down.
        THandRegisterStore handRegister(Connection, THandRegisterStore::JournalFileFor(dir.Dir()), "desk-1", 0,
                                        test.Limits);
        // Append tells the caller at once which rows were not kept: the last two of five.
        std::vector<bool> kept;
        for (int i = 1; i <= 5; ++i)
            kept.push_back(handRegister.Append(
                Row("ReadHand", "A0000001", true, "2024-03-04 10:00:00", "R-" + std::to_string(i))));
        EXPECT_EQ(kept, (std::vector<bool>{true, true, true, false, false}));
        EXPECT_EQ(handRegister.WaitingRows(), 3u);
        EXPECT_EQ(handRegister.WriteFailures(), 2u);
        // The lost rows are not in the journal either, so a ceiling on waiting rows also bounds
        // the file.
        EXPECT_EQ(THandRegisterJournal(THandRegisterStore::JournalFileFor(dir.Dir())).Read().size(), 3u);
        const std::vector<std::string> entries = Entries();
        // Two rows were lost, but one warning is enough for both.
        EXPECT_EQ(std::count_if(entries.begin() + static_cast<std::ptrdiff_t>(entriesBefore), entries.end(),
                                [](const std::string& entry) {
                                    return entry.find("the most the register keeps") != std::string::npos;
                                }),
                  1);
    }
}

TEST_P(HandRegisterTest, BeyondTheDaysCeilingOnlySuccessfulOperationsAreKept)
{
    // The third limit, two rows a day, is the one under test; the zeros leave waiting rows and
    // bytes unbounded.
    THandRegisterStore handRegister(Connection, THandRegisterStore::JournalFileFor(Dir.Dir()), "desk-1", 0, {0, 0, 2});
    ASSERT_TRUE(handRegister.Open());
    // R-1 and R-2 reach the ceiling of two. After them the failed operations R-3 and R-5 are left
    // out, while the erase R-4 is kept: without it the tag issued in R-2 would be listed as out.
    const std::vector<std::pair<THandRegisterRow, bool>> appended = {
        {Row("ReadHand", "", false, "", "R-1"), true},   {Row("IssueHand", "A0000001", true, "", "R-2"), true},
        {Row("ReadHand", "", false, "", "R-3"), false},  {Row("EraseHand", "A0000001", true, "", "R-4"), true},
        {Row("IssueHand", "", false, "", "R-5"), false},
    };
    for (const auto& [row, kept] : appended)
        EXPECT_EQ(handRegister.Append(row), kept) << row.RequestId;
    std::vector<std::string> stored;
    for (const THandRegisterRow& row : handRegister.Rows({}))
        stored.push_back(row.RequestId);
    EXPECT_EQ(stored, (std::vector<std::string>{"R-1", "R-2", "R-4"}));
    // Rows left out by the day's ceiling have a counter of their own and are no write failures.
    EXPECT_EQ(handRegister.RowsLeftOut(), 2u);
    EXPECT_EQ(handRegister.WriteFailures(), 0u);
    const std::vector<std::string> entries = Entries();
    // Two rows were left out, and the log speaks of the ceiling once.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& entry) { return entry.find("its ceiling") != std::string::npos; }),
              1);
}

// Rows stored one after another, each with the key its desk's clock gave it.
THandRegisterEntry Stored(const std::string& key, const std::string& operation, const std::string& handNo,
                          const std::string& desk)
{
    // The record time is the same for these rows, so it cannot decide their order; that leaves the
    // key and the order of storing.
    THandRegisterEntry entry{key, Row(operation, handNo, true, "2024-03-04 10:00:00")};
    entry.Row.Desk = desk;
    return entry;
}

TEST_P(HandRegisterTest, TagsOutFollowTheOrderOfStoringNotTheDesksClocks)
{
    struct TCase {
        const char* Name;
        std::vector<THandRegisterEntry> InStoringOrder;
        std::vector<std::string> Out;
    };
    // In the first two cases the erase has the smaller key but is stored last: by the keys the
    // issue would come last and the tag would be out. In the third the keys would put the erase of
    // the desk ahead last and hide a tag that was issued again.
    const std::vector<TCase> cases = {
        {"an erase after the clock stepped back 30 s",
         {Stored("0000000000001e84-a", "IssueHand", "A0000001", "desk-1"),
          Stored("0000000000000000-a", "EraseHand", "A0000001", "desk-1")},
         {}},
        {"issued at a desk ahead, erased at a desk behind",
         {Stored("9000000000000000-a", "IssueHand", "A0000001", "desk-ahead"),
          Stored("1000000000000000-b", "EraseHand", "A0000001", "desk-behind")},
         {}},
        {"issued again at the desk behind after the erase at the desk ahead",
         {Stored("1000000000000000-b", "IssueHand", "A0000001", "desk-behind"),
          Stored("9000000000000000-a", "EraseHand", "A0000001", "desk-ahead"),
          Stored("1000000000000001-b", "IssueHand", "A0000001", "desk-behind")},
         {"A0000001"}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        const std::string connection = GetParam().FreshDatabase();
        // Opened and closed to create the table; the rows then go in through THandRegisterTable
        // with the keys chosen here, which the register would otherwise make itself.
        OpenRegister("desk-1", 0, connection).reset();
        THandRegisterTable table(connection);
        // One Insert per entry, so the order of the vector is the order of storing.
        for (const THandRegisterEntry& entry : test.InStoringOrder)
            table.Insert({entry});
        std::vector<TTagOut> tagsOut;
        table.VisitTagsOut({}, [&tagsOut](const std::string&, const TTagOut& tag) { tagsOut.push_back(tag); });
        EXPECT_EQ(HandNumbers(tagsOut), test.Out);
    }
}

// The register's table as the earlier version made it (no StoreSequence), holding k1 issue A, k2 erase A, k3
// issue B, k4 issue C, written in another order than their keys': the keys decided then.
void MakeEarlierTable(const std::string& connection)
{
    // Plain SQL and not the register's own classes, which would create the table in its present
    // form.
    soci::session earlier(connection);
    earlier << "create table T_HandRegister(RowKey varchar(64) not null, RecordTime varchar(19) not null,"
               " DeskName varchar(255) not null, PeerAddress varchar(64) not null, Operation varchar(16) not null,"
               " HandNo varchar(16) not null, Succeeded integer not null, Reason varchar(32) not null,"
               " RequestID varchar(255) not null, constraint UQ_HandRegister_RowKey unique (RowKey))";
    // By the order of writing, the issue of A (k1) would come after its erase (k2) and A would be
    // out. By the keys A is back and B and C are out, so the tests can tell which order was used.
    for (const auto& [key, operation, handNo] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"k4", "IssueHand", "C0000003"},
                                                                        {"k2", "EraseHand", "A0000001"},
                                                                        {"k3", "IssueHand", "B0000002"},
                                                                        {"k1", "IssueHand", "A0000001"}})
        earlier << "insert into T_HandRegister(RowKey, RecordTime, DeskName, PeerAddress, Operation, HandNo,"
                   " Succeeded, Reason, RequestID) values(:k, '2024-03-04 10:00:00', 'desk-0', '127.0.0.1', :o,"
                   " :h, 1, 'ok', '')",
            soci::use(key), soci::use(operation), soci::use(handNo);
}

// As --register and --tags-out read it beside a server of the earlier version: read-only, in the order of the
// keys, and left as it was (the server upgrades it, not a reader).
TEST_P(HandRegisterTest, ATableOfAnEarlierVersionIsReadOnlyListedInTheOrderOfItsKeys)
{
    MakeEarlierTable(Connection);
    THandRegisterTable table(Connection, TRecordStore::TAccess::ReadOnly);
    // No rows are waiting, so the listings show the stored ones alone.
    const TPendingRows none = [](const auto&) {};
    std::vector<std::string> keys;
    VisitRegisterRows(table, none, {},
                      [&keys](const std::string& key, const THandRegisterRow&) { keys.push_back(key); });
    EXPECT_EQ(keys, (std::vector<std::string>{"k1", "k2", "k3", "k4"}));
    std::vector<TTagOut> tagsOut;
    VisitRegisterTagsOut(table, none, {},
                         [&tagsOut](const std::string&, const TTagOut& tag) { tagsOut.push_back(tag); });
    EXPECT_EQ(HandNumbers(tagsOut), (std::vector<std::string>{"B0000002", "C0000003"}));
    soci::session after(Connection);
    // The column does not exist, so the statement fails: reading has not upgraded the table.
    EXPECT_THROW(after << "select count(StoreSequence) from T_HandRegister", soci::soci_error);
}

TEST_P(HandRegisterTest, ATableOfAnEarlierVersionGetsTheSequenceInTheOrderOfItsKeys)
{
    MakeEarlierTable(Connection);
    // The first start adds the sequence to the old rows, the second finds it there and must not
    // number them anew. Both have to give the same tags.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "upgraded" : "opened again");
        auto handRegister = OpenRegister();
        EXPECT_EQ(HandNumbers(handRegister->TagsOut("")), (std::vector<std::string>{"B0000002", "C0000003"}));
    }
    // Stored after every earlier row, whatever its key says; also by a desk of the earlier version.
    THandRegisterTable(Connection).Insert({Stored("k0", "EraseHand", "B0000002", "desk-0")});
    // k0 sorts before k3, the issue of B. By the keys B would still be out; by the sequence the
    // erase comes last and B is back.
    EXPECT_EQ(HandNumbers(OpenRegister()->TagsOut("")), std::vector<std::string>{"C0000003"});
    soci::session earlier(Connection);
    // The statement names no StoreSequence, as a desk of the earlier version would not know it.
    // The row must still get its place after those already stored, or its small key would leave C
    // out.
    earlier << "insert into T_HandRegister(RowKey, RecordTime, DeskName, PeerAddress, Operation, HandNo, Succeeded,"
               " Reason, RequestID) values('k00', '2024-03-04 10:00:00', 'desk-0', '127.0.0.1', 'EraseHand',"
               " 'C0000003', 1, 'ok', '')";
    EXPECT_TRUE(OpenRegister()->TagsOut("").empty());
}

// As the request path does: a row is appended, then the answer goes out (here: its request ID down a pipe).
// Every row whose answer went out is in the store once the next start has opened the register.
TEST_P(HandRegisterTest, AKilledProcessLosesNoRowWhoseAnswerWentOut)
{
    // Creates the table and closes the register before the fork, so that the child inherits no
    // open register and makes its own.
    OpenRegister().reset();
    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(answers[0]);
        // Keeps the child from writing to the log object it inherited from the parent.
        LogFile = nullptr;
        THandRegisterStore handRegister(Connection, THandRegisterStore::JournalFileFor(Dir.Dir()), "desk-1", 0);
        handRegister.Open();
        // Has no end of its own: the child appends and answers until it is killed.
        for (int i = 0;; ++i) {
            const std::string id = std::to_string(i) + "\n";
            handRegister.Append(Row("IssueHand", "A0000001", true, "", id.substr(0, id.size() - 1)));
            // The ID goes down the pipe after Append has returned, so an ID that was read stands
            // for a row the register had taken. The child would leave by _exit, which runs none of
            // the clean-up it inherited from the test program.
            if (::write(answers[1], id.data(), id.size()) != static_cast<ssize_t>(id.size()))
                ::_exit(3);
        }
    }
    ::close(answers[1]);
    std::string answered;
    // Reads until count more line breaks have come. A chunk may hold more lines than asked for and
    // may end within an ID; what came is kept in answered.
    const auto readAnswers = [&](int count) {
        char chunk[256];
        for (int lines = 0; lines < count;) {
            // The parent has closed its writing end, so if the child dies read gives 0 and the
            // assertion ends the reading instead of waiting for ever.
            const ssize_t length = ::read(answers[0], chunk, sizeof chunk);
            ASSERT_GT(length, 0);
            answered.append(chunk, static_cast<size_t>(length));
            lines += static_cast<int>(std::count(chunk, chunk + length, '\n'));
        }
    };
    // Killed once a reader sees stored batches, while the child is in the middle of others.
    readAnswers(100);
    // Looks into the store while the child writes to it, hence read-only and without a journal: it
    // sees stored rows, not waiting ones.
    THandRegisterTable reader(Connection, TRecordStore::TAccess::ReadOnly);
    const auto anyStored = [&reader] {
        bool stored = false;
        THandRegisterQuery first;
        // One row is enough to know that a batch has been stored.
        first.Limit = 1;
        reader.VisitRows(first, [&stored](const std::string&, const THandRegisterRow&) { stored = true; });
        return stored;
    };
    // Bounds the polling, so a child that stores nothing fails the assertion below instead of
    // hanging the test.
    const auto guard = std::chrono::steady_clock::now() + testsupport::ProcessGuard;
    while (!anyStored() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(anyStored());
    // While the store was polled nobody read the pipe, and the child may have stopped at a full
    // one. Reading on sets it going again, so the kill meets it at work.
    readAnswers(100);
    ::kill(child, SIGKILL);
    // The child has to be gone before the register is opened again on the same journal; waitpid
    // returns once it has ended.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(answers[0]);
    // Drops an ID that was cut at the end of the last chunk: "12\n13\n1" becomes "12\n13\n", as
    // the lone 1 might be the start of 14.
    answered.erase(answered.rfind('\n') + 1);

    // The next start on the same journal and store, which brings in what the killed child had
    // appended but not stored.
    auto handRegister = OpenRegister();
    std::set<std::string> stored;
    // A row may have been stored and still stand in the journal when the child was killed. insert
    // reports false for an ID seen before, so such a row must come out once.
    for (const THandRegisterRow& row : handRegister->Rows({}))
        EXPECT_TRUE(stored.insert(row.RequestId).second) << "stored twice: " << row.RequestId;
    std::istringstream lines_read(answered);
    int missing = 0;
    for (std::string id; std::getline(lines_read, id);)
        missing += stored.count(id) == 0;
    // Checked in one direction: a row without an answer may well be there, as the kill can fall
    // between the append and the write to the pipe.
    EXPECT_EQ(missing, 0);
}

}  // namespace
}  // namespace handregistertest
