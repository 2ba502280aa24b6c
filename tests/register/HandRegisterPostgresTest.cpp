// The hand register on a PostgreSQL server, as several front desks share one. One server, started in a
// temporary directory, serves every case of this program.

#include <soci/soci.h>

#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/register/HandRegisterTestSupport.h"
#include "admin/ServerOptionUnit.h"
#include "hand/HandKindUnit.h"
#include "register/HandRegisterJournalUnit.h"
#include "host/InterfaceServerUnit.h"
#include "host/RegisterListingUnit.h"
#include "interface/GlobalsUnit.h"
#include "tests/support/FakeHand.h"
#include "tests/support/FileText.h"
#include "tests/support/WireClient.h"
#include "tests/hand/HandRepeatWireTest.h"
#include "tests/support/PostgresEnvironment.h"
#include "tests/support/StallingProxy.h"

namespace handregistertest {
namespace {

testsupport::TPostgresEnvironment& SharedServer = testsupport::AddPostgresEnvironment("the register");

INSTANTIATE_TEST_SUITE_P(Postgres, HandRegisterTest,
                         ::testing::Values(TRegisterEngine{
                             "PostgreSQL", [] { return SharedServer.Server().NewDatabase(); },
                             [](const std::string& connection) {
                                 return connection + " options='-c default_transaction_read_only=on'";
                             },
                             [](const std::string& connection, const std::string& handNo) {
                                 soci::session session(connection);
                                 session << "create function RefuseHand() returns trigger language plpgsql as $$"
                                            " begin if new.HandNo='" +
                                                handNo +
                                                "' then raise exception 'this tag is refused'; end if;"
                                                " return new; end $$";
                                 session << "create trigger TR_Refuse before insert on T_HandRegister for each row"
                                            " execute function RefuseHand()";
                             }}),
                         EngineName);

using namespace std::chrono;

// As the PMS sends it: a 256-character RequestID on the PMS port, then an ordinary request.
TEST(HandRegisterPostgresWireTest, ALongRequestIdIsEchoedWholeStoredCutAndStopsNoRowAfterIt)
{
    testsupport::TProcessWideValues savedGlobals;
    testsupport::TTempDir dir;
    TSysOption options(dir.File("Option.ini"));
    options.HandPortNo = 0;  // any free port
    TLogFile log(dir.File("20260101.LOG"), options);
    TServerOption serverOptions;
    serverOptions.DetailedAnswer = true;
    testsupport::TFakeHand device;
    SysOption = &options;
    LogFile = &log;
    ServerOption = &serverOptions;
    Hand = &device;
    InterfaceKind = ikHand;
    THandRegisterStore handRegister(SharedServer.Server().NewDatabase(), THandRegisterStore::JournalFileFor(dir.Dir()),
                                    "desk-1", 0);
    ASSERT_TRUE(handRegister.Open());
    HandRegister = &handRegister;
    TInterfaceServer server([](const std::string&) {});
    server.StartServer();
    const std::string longId(256, 'r');
    const std::string first = testsupport::Exchange(server.LocalPort(), "<Request type=\"ReadHand\"><RequestID>" +
                                                                            longId + "</RequestID></Request>" + '\0');
    const std::string second = testsupport::Exchange(
        server.LocalPort(), std::string("<Request type=\"ReadHand\"><RequestID>R-2</RequestID></Request>") + '\0');
    server.StopServer();
    EXPECT_NE(first.find("<RequestID>" + longId + "</RequestID>"), std::string::npos) << first;
    EXPECT_NE(second.find("<ResultCode>200</ResultCode>"), std::string::npos) << second;
    const std::vector<THandRegisterRow> rows = handRegister.Rows({});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].RequestId, std::string(61, 'r') + "…");
    EXPECT_EQ(rows[1].RequestId, "R-2");
    EXPECT_EQ(handRegister.WriteFailures(), 0u);
}

// A reader or the stop gives up on a store that does not answer after this long.
constexpr milliseconds BusyWait{200};

std::string WithPort(const std::string& connection, uint16_t port)
{
    const size_t start = connection.find("port=") + 5;
    return connection.substr(0, start) + std::to_string(port) + connection.substr(connection.find(' ', start));
}

uint16_t PortOf(const std::string& connection)
{
    return static_cast<uint16_t>(std::stoi(connection.substr(connection.find("port=") + 5)));
}

class HandRegisterUnansweringStoreTest : public ::testing::Test {
protected:
    HandRegisterUnansweringStoreTest()
        : SysOptions(Dir.File("Option.ini"))
        , Log(Dir.File("test.LOG"), SysOptions)
    {
        SysOption = &SysOptions;
        LogFile = &Log;
    }

    std::unique_ptr<THandRegisterStore> Register(const std::string& connection) const
    {
        return std::make_unique<THandRegisterStore>(connection, Journal, "desk-1", 0,
                                                    THandRegisterLimits{0, 0, 0, BusyWait});
    }

    testsupport::TProcessWideValues SavedGlobals;
    testsupport::TTempDir Dir;
    TSysOption SysOptions;
    TLogFile Log;
    const std::string Journal = THandRegisterStore::JournalFileFor(Dir.Dir());
};

// A server that accepts and never answers: the start, the rows and the stop go on without it.
TEST_F(HandRegisterUnansweringStoreTest, ABlackHoleHoldsNeitherTheStartNorTheRowsAndTheStopWaitsBounded)
{
    testsupport::TStallingProxy blackHole;
    auto handRegister = Register("postgresql://host=127.0.0.1 port=" + std::to_string(blackHole.Port()) +
                                 " user=postgres dbname=none connect_timeout=2");
    const auto started = steady_clock::now();
    handRegister->OpenInBackground();
    EXPECT_TRUE(handRegister->Append(Row("IssueHand", "A0000001", true, "", "R-1")));
    EXPECT_LT(steady_clock::now() - started, seconds(1));
    while (blackHole.Accepted() == 0 && steady_clock::now() - started < seconds(10))
        std::this_thread::sleep_for(milliseconds(10));
    // Still connecting.
    EXPECT_FALSE(handRegister->Stop(BusyWait));
    // The connect time-out the connection gives ends the attempt, and the thread its work.
    EXPECT_TRUE(handRegister->Stop(seconds(20)));
    EXPECT_EQ(handRegister->WaitingRows(), 1u);
    handRegister.reset();
    EXPECT_EQ(THandRegisterJournal(Journal).Read().size(), 1u);
}

// A server that stops answering in the middle of a run: reads give up, the stop does not wait for it, and
// the rows it never took are stored from the journal once it answers again.
TEST_F(HandRegisterUnansweringStoreTest, AStoreThatStopsAnsweringHoldsNeitherReadsNorTheStop)
{
    const std::string connection = SharedServer.Server().NewDatabase();
    auto proxy = std::make_unique<testsupport::TStallingProxy>(PortOf(connection));
    auto handRegister = Register(WithPort(connection, proxy->Port()));
    ASSERT_TRUE(handRegister->Open());
    handRegister->Append(Row("IssueHand", "A0000001", true, "", "R-1"));
    ASSERT_TRUE(handRegister->Flush());
    proxy->Stall();
    std::this_thread::sleep_for(milliseconds(50));
    const auto appended = steady_clock::now();
    EXPECT_TRUE(handRegister->Append(Row("IssueHand", "B0000002", true, "", "R-2")));
    EXPECT_LT(steady_clock::now() - appended, BusyWait);
    // The thread's batch has gone into the silent server by now.
    std::this_thread::sleep_for(milliseconds(300));
    const auto asked = steady_clock::now();
    EXPECT_TRUE(handRegister->Rows({}).empty());
    EXPECT_TRUE(handRegister->TagsOut("").empty());
    EXPECT_LT(steady_clock::now() - asked, 8 * BusyWait);
    EXPECT_FALSE(handRegister->Stop(BusyWait));
    EXPECT_EQ(handRegister->WaitingRows(), 1u);

    // The connections end with the proxy, and so does the statement.
    proxy.reset();
    EXPECT_TRUE(handRegister->Stop(seconds(20)));
    handRegister.reset();
    std::vector<std::string> stored;
    auto reopened = Register(connection);
    ASSERT_TRUE(reopened->Open());
    for (const THandRegisterRow& row : reopened->Rows({}))
        stored.push_back(row.RequestId);
    EXPECT_EQ(stored, (std::vector<std::string>{"R-1", "R-2"}));
}

using handrepeattest::HandRepeatWireTest;
INSTANTIATE_TEST_SUITE_P(Postgres, HandRepeatWireTest,
                         ::testing::Values(handrepeattest::TRepeatEngine{
                             "PostgreSQL", [] { return SharedServer.Server().NewDatabase(); }}),
                         handrepeattest::EngineName);

// What a statement may wait for the server in these tests, in place of the shipped 35 s.
constexpr milliseconds StatementDeadline{200};

// The end of a read that waits for a silent server, within bound; a read still waiting then is ended by
// ending, so that the test fails instead of hanging.
template <typename TResult>
bool EndsWithin(std::future<TResult>& read, milliseconds bound, const std::function<void()>& ending)
{
    if (read.wait_for(bound) == std::future_status::ready)
        return true;
    ending();
    return false;
}

// The store answered the open and the rows, then stopped answering while nothing waited: the next read's own
// statement is the first to meet it. It fails after the statement deadline, and the read after the server
// answers again connects anew.
TEST_F(HandRegisterUnansweringStoreTest, AReadFirstToMeetASilentStoreFailsAtTheDeadlineAndTheNextConnectsAgain)
{
    TRecordStore::SetStatementDeadline(StatementDeadline);
    const std::string connection = SharedServer.Server().NewDatabase();
    auto proxy = std::make_unique<testsupport::TStallingProxy>(PortOf(connection));
    auto handRegister = Register(WithPort(connection, proxy->Port()));
    ASSERT_TRUE(handRegister->Open());
    handRegister->Append(Row("IssueHand", "A0000001", true, "", "R-1"));
    ASSERT_TRUE(handRegister->Flush());
    for (const bool tagsOut : {true, false}) {
        SCOPED_TRACE(tagsOut ? "tags out" : "rows");
        proxy->Stall();
        std::future<bool> read = std::async(std::launch::async, [&] {
            return tagsOut ? handRegister->VisitTagsOut({}, [](const std::string&, const TTagOut&) {})
                           : handRegister->VisitRows({}, [](const std::string&, const THandRegisterRow&) {});
        });
        ASSERT_TRUE(EndsWithin(read, seconds(10), [&] { proxy->Resume(); }));
        EXPECT_FALSE(read.get());
        proxy->Resume();
        EXPECT_EQ(handRegister->Rows({}).size(), 1u);
    }
    EXPECT_TRUE(handRegister->Append(Row("EraseHand", "A0000001", true, "", "R-2")));
    ASSERT_TRUE(handRegister->Flush());
    EXPECT_TRUE(handRegister->TagsOut("").empty());
}

// The stop cuts what a read waits for, whatever the statement deadline: it is over within the stop's bound.
TEST_F(HandRegisterUnansweringStoreTest, TheStopEndsAReadWaitingForASilentStore)
{
    const std::string connection = SharedServer.Server().NewDatabase();
    auto proxy = std::make_unique<testsupport::TStallingProxy>(PortOf(connection));
    auto handRegister = Register(WithPort(connection, proxy->Port()));
    ASSERT_TRUE(handRegister->Open());
    proxy->Stall();
    std::future<bool> read = std::async(std::launch::async, [&] { return !handRegister->TagsOut("").empty(); });
    EXPECT_EQ(read.wait_for(BusyWait), std::future_status::timeout) << "waits for the silent server";
    handRegister->CutStatementsAt(steady_clock::now());
    ASSERT_TRUE(EndsWithin(read, seconds(10), [&] { proxy.reset(); }));
    EXPECT_FALSE(read.get());
    EXPECT_TRUE(handRegister->Stop(BusyWait));
}

// --tags-out and --register beside the server, whose store holds the register's table and does not answer
// (here: another session's lock that the read waits for): exit 1 with the reason after the statement deadline.
TEST_F(HandRegisterUnansweringStoreTest, AListingOfAStoreThatDoesNotAnswerExitsOneWithTheReason)
{
    TRecordStore::SetStatementDeadline(StatementDeadline);
    const std::string connection = SharedServer.Server().NewDatabase();
    ASSERT_TRUE(Register(connection)->Open());
    testsupport::WriteFile(Dir.File("Option.ini"), "[DoorlockOption]\r\nDbConnection=" + connection + "\r\n");
    soci::session holder(connection);
    soci::transaction holding(holder);
    holder << "lock table T_HandRegister in access exclusive mode";
    for (const TCommandLine::TMode mode : {TCommandLine::TMode::TagsOut, TCommandLine::TMode::Register}) {
        TCommandLine commandLine;
        commandLine.Mode = mode;
        std::ostringstream out;
        std::ostringstream err;
        std::future<int> listing =
            std::async(std::launch::async, [&] { return RunRegisterListing(commandLine, Dir.Dir(), out, err); });
        ASSERT_TRUE(EndsWithin(listing, seconds(10), [&] { holding.rollback(); }));
        EXPECT_EQ(listing.get(), 1);
        EXPECT_NE(err.str().find("kx720hand: the hand register cannot be read: the database server did not answer "
                                 "in time"),
                  std::string::npos)
            << err.str();
    }
}

}  // namespace
}  // namespace handregistertest
