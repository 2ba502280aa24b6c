// The real kx720hand (--headless) with a real kx720-virtual-reader process: hand requests over TCP
// answered byte for byte, the log in order, and a reader that appears while the program runs.
#include <gtest/gtest.h>

#include <signal.h>

#include <soci/soci.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/DayLogFile.h"
#include "tests/e2e/VirtualReaderNotice.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/HttpClient.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/StallingProxy.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using namespace std::string_literals;
using testsupport::TChildProcess;
using Entries = std::vector<std::string>;

// Reported by the reader as R[3..6]; the card number is these bytes reversed.
constexpr const char* TagIdentity = "3D2C1B0A";
// Whole bytes change places, not digits: 3D 2C 1B 0A read from the last byte is 0A 1B 2C 3D.
constexpr const char* CardNumber = "0A1B2C3D";

std::string Request(const std::string& type)
{
    return "<Request type=\"" + type + "\"/>";
}

// Builds the full answer text, so one comparison checks every byte of it. RequestID stays empty
// because Request sends none, and a failed operation is expected with an empty handNo.
std::string Response(const std::string& code, const std::string& message, const std::string& handNo)
{
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" + message +
           "</ResultMessage><HandNo>" + handNo + "</HandNo></DoorResponse>";
}

// The log entries of one request: its peer, received, carried out (device, then handler), answered, done.
// The reason entry follows the device's: ok for a success, no-reader for the one failure these tests make.
Entries RequestEntries(const std::string& request, const std::string& deviceEntry, const std::string& handlerEntry,
                       const std::string& response)
{
    // The outcome is read from the expected response, so a caller cannot pair a failure answer
    // with the success reason. Any code other than 500 counts as success.
    const bool failed = response.find("<ResultCode>500</ResultCode>") != std::string::npos;
    // The word port stands in for the number: LogEntries puts the log through WithoutPeerPorts,
    // since the client's port differs from run to run.
    return {"连接来自 127.0.0.1:port",
            "收到消息: \r\n" + request,
            "执行操作->",
            deviceEntry,
            failed ? "原因:no-reader 未找到读卡器" : "原因:ok 成功",
            handlerEntry,
            "返回数据:" + response,
            "完成一次操作"};
}

class HandReaderProcessTest : public testing::Test {
protected:
    void SetUp() override { WriteOptions(""); }

    // Option.ini with the port, the endpoint off and more.
    void WriteOptions(const std::string& more)
    {
        testsupport::WriteFile(Dir.File("Option.ini"), "[SysOption]\r\nHandPortNo=" + std::to_string(Port) +
                                                           "\r\n[Http]\r\nEnabled=0\r\n" + more);
    }

    void StartReader(std::vector<std::string> options)
    {
        options.insert(options.begin(), {"--socket", ReaderSocket});
        Reader = std::make_unique<TChildProcess>(VIRTUAL_READER_EXECUTABLE, options, Entries{}, Dir.File("reader.txt"));
        // Starting the process is not enough: a program started before the reader listens could
        // log that no reader was found, and the expected entries would differ.
        ASSERT_TRUE(testsupport::WaitUntilFileHolds(Dir.File("reader.txt"), "virtual reader listening"))
            << testsupport::ReadFile(Dir.File("reader.txt"));
    }

    // Headless by default; window mode runs on Qt's offscreen platform.
    void StartProgram(bool headless = true)
    {
        Entries arguments{"--data-dir", Dir.Dir()};
        Entries environment{"KX720_VIRTUAL_READER=" + ReaderSocket, "QT_QPA_PLATFORM=offscreen"};
        if (headless)
            arguments.insert(arguments.begin(), "--headless");
        Program =
            std::make_unique<TChildProcess>(KX720HAND_EXECUTABLE, arguments, environment, Dir.File("program.txt"));
        ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << testsupport::ReadFile(Dir.File("program.txt"));
    }

    // Sends one request with its zero byte; returns the answer without its zero byte.
    std::string Send(const std::string& request)
    {
        // Adding the character '\0' appends a real zero byte; the string literal "\0" would append
        // nothing, as it ends at its first zero.
        const std::string answer = testsupport::Exchange(Port, request + '\0');
        EXPECT_TRUE(!answer.empty() && answer.back() == '\0') << answer;
        // With an empty answer, size() - 1 wraps to npos and substr returns an empty string, so
        // the check above reports the failure without an exception here.
        return answer.substr(0, answer.size() - 1);
    }

    void StopProgram()
    {
        Program->Signal(SIGTERM);
        // Exit code 0 shows that the program handled the signal, since a process killed by SIGTERM
        // has no such code. Waiting also means the log is complete when LogEntries reads it.
        EXPECT_EQ(Program->WaitForExit(), 0) << testsupport::ReadFile(Dir.File("program.txt"));
    }

    Entries LogEntries() const
    {
        return testsupport::WithoutPeerPorts(testsupport::ReadLogEntries(e2etest::OnlyLogFile(Dir.Dir())));
    }

    testsupport::TTempDir Dir;
    testsupport::TTempDir Scratch;
    const uint16_t Port = testsupport::FreePort();
    // Initialised from Dir, so it must stay declared after it.
    const std::string ReaderSocket = Dir.File("reader.sock");
    std::unique_ptr<TChildProcess> Reader;
    std::unique_ptr<TChildProcess> Program;
};

TEST_F(HandReaderProcessTest, IssuesReadsAndErasesATagOverTcpAndLogsEachStepInOrder)
{
    StartReader({"--tag", TagIdentity, "--hand-data", "1122FF33"});
    StartProgram();

    const std::string issued = Response("200", "写手牌卡成功", CardNumber);
    const std::string read = Response("200", "读手牌卡成功", CardNumber);
    // The trailing space belongs to the answer; the handler's log entry for the same erase has
    // none.
    const std::string erased = Response("200", "注销手牌成功 ", CardNumber);
    EXPECT_EQ(Send(Request("IssueHand")), issued);
    EXPECT_EQ(Send(Request("ReadHand")), read);
    EXPECT_EQ(Send(Request("EraseHand")), erased);
    StopProgram();

    Entries expected{e2etest::VirtualReaderNotice(ReaderSocket), "端口打开成功"};
    // Appends eight entries for each request in the order sent, 26 in all with the two start
    // entries. Device entries use an ASCII comma and colon before the card number, while the
    // handler's read entry uses full-width ones, so the two read texts are not interchangeable.
    for (const Entries& request :
         {RequestEntries(Request("IssueHand"), "配对手牌码发手牌成功,卡号为:"s + CardNumber, "写手牌卡成功", issued),
          RequestEntries(Request("ReadHand"), "读手牌成功,卡号为:"s + CardNumber, "读手牌成功，卡号为："s + CardNumber,
                         read),
          RequestEntries(Request("EraseHand"), "销手牌成功,卡号为:"s + CardNumber, "注销手牌成功", erased)})
        expected.insert(expected.end(), request.begin(), request.end());
    EXPECT_EQ(LogEntries(), expected);
}

// A database that accepts and never answers: the program starts, serves the PMS and stops on SIGTERM in
// bounded time, saying what stays in the journal; the next start stores it.
TEST_F(HandReaderProcessTest, ADatabaseThatNeverAnswersHoldsNeitherTheStartNorThePmsNorTheStop)
{
    testsupport::TStallingProxy blackHole;
    WriteOptions("[DoorlockOption]\r\nDbConnection=postgresql://host=127.0.0.1 port=" +
                 std::to_string(blackHole.Port()) + " user=kx720 dbname=hotel connect_timeout=2\r\n");
    StartReader({"--tag", TagIdentity});
    StartProgram();
    EXPECT_EQ(Send(Request("IssueHand")), Response("200", "写手牌卡成功", CardNumber));
    const auto stopping = std::chrono::steady_clock::now();
    Program->Signal(SIGTERM);
    EXPECT_EQ(Program->WaitForExit(), 0) << testsupport::ReadFile(Dir.File("program.txt"));
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
    const std::string output = testsupport::ReadFile(Dir.File("program.txt"));
    EXPECT_NE(output.find("the stop leaves 1 row of the hand register in its journal"), std::string::npos) << output;

    WriteOptions("");
    StartProgram();
    StopProgram();
    const testsupport::TProgramRun tagsOut =
        testsupport::RunProgram(KX720HAND_EXECUTABLE, {"--tags-out", "--data-dir", Dir.Dir()}, {}, Scratch.Dir());
    EXPECT_NE(tagsOut.Output.find(CardNumber), std::string::npos) << tagsOut.Output << tagsOut.Errors;
}

// A PostgreSQL server of the test's own behind a proxy that can stop answering, for a program whose
// Option.ini (port, HTTP port) sends it there.
class TProxiedStore {
public:
    explicit TProxiedStore(const std::string& binDir)
        : FPostgres(binDir)
        , FDatabase(FPostgres.NewDatabase())
        , FPortAt(FDatabase.find("port=") + 5)
        , FPortEnd(FDatabase.find(' ', FPortAt))
        , Proxy(std::make_unique<testsupport::TStallingProxy>(
              static_cast<uint16_t>(std::stoi(FDatabase.substr(FPortAt, FPortEnd - FPortAt)))))
    {
    }

    // Option.ini for the hand port and the HTTP port, with the database through the proxy or, after it, direct.
    void WriteOptions(const std::string& fileName, uint16_t port, uint16_t httpPort, bool throughProxy) const
    {
        const std::string connection =
            throughProxy ? FDatabase.substr(0, FPortAt) + std::to_string(Proxy->Port()) + FDatabase.substr(FPortEnd)
                         : FDatabase;
        testsupport::WriteFile(fileName, "[SysOption]\r\nHandPortNo=" + std::to_string(port) +
                                             "\r\n[DoorlockOption]\r\nDbConnection=" + connection +
                                             "\r\n[Http]\r\nPort=" + std::to_string(httpPort) + "\r\n");
    }

    // The rows stored; 0 also while the program has not made the table yet.
    long long StoredRows() const
    {
        long long count = 0;
        soci::session session(FDatabase);
        session << "select count(*) from information_schema.tables where table_name='t_handregister'",
            soci::into(count);
        if (count != 0)
            session << "select count(*) from T_HandRegister", soci::into(count);
        return count;
    }

    // Waits until the program stored rows rows.
    void WaitForStoredRows(long long rows) const
    {
        const auto began = std::chrono::steady_clock::now();
        while (StoredRows() < rows && std::chrono::steady_clock::now() - began < testsupport::ProcessGuard)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

private:
    testsupport::TPostgresServer FPostgres;
    const std::string FDatabase;
    const size_t FPortAt;
    const size_t FPortEnd;

public:
    std::unique_ptr<testsupport::TStallingProxy> Proxy;
};

// A PostgreSQL store that stops answering in the middle of a run: the PMS is answered, the status page
// answers, SIGTERM ends the program in bounded time, and the row the store never took is stored from the
// journal once it answers again.
TEST_F(HandReaderProcessTest, AStoreThatStopsAnsweringMidRunHoldsNeitherThePmsNorTheStatusNorTheStop)
{
    const std::string binDir = testsupport::TPostgresServer::FindBinDir();
    if (binDir.empty())
        GTEST_SKIP() << "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/postgres)";
    TProxiedStore store(binDir);
    const uint16_t httpPort = testsupport::FreePort();
    store.WriteOptions(Dir.File("Option.ini"), Port, httpPort, true);
    StartReader({"--tag", TagIdentity});
    StartProgram();
    EXPECT_EQ(Send(Request("IssueHand")), Response("200", "写手牌卡成功", CardNumber));
    store.WaitForStoredRows(1);

    store.Proxy->Stall();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Send(Request("EraseHand")), Response("200", "注销手牌成功 ", CardNumber));
    // The program's batch has gone into the silent server by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_NE(testsupport::HttpGet(httpPort, "/v1/status").Status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    const auto stopping = std::chrono::steady_clock::now();
    Program->Signal(SIGTERM);
    EXPECT_EQ(Program->WaitForExit(), 0) << testsupport::ReadFile(Dir.File("program.txt"));
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
    const std::string output = testsupport::ReadFile(Dir.File("program.txt"));
    EXPECT_NE(output.find("the stop leaves 1 row of the hand register in its journal"), std::string::npos) << output;

    store.Proxy.reset();
    store.WriteOptions(Dir.File("Option.ini"), Port, httpPort, false);
    StartProgram();
    StopProgram();
    EXPECT_EQ(store.StoredRows(), 2);
}

// The store stops answering while nothing waits for it, so a status read's own statement is the first to meet
// it (the shipped statement deadline is far longer than the test): the PMS is still answered, and SIGTERM ends
// the read (503) and the program in bounded time.
TEST_F(HandReaderProcessTest, AStatusReadWaitingForASilentStoreHoldsNeitherThePmsNorTheStop)
{
    const std::string binDir = testsupport::TPostgresServer::FindBinDir();
    if (binDir.empty())
        GTEST_SKIP() << "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/postgres)";
    TProxiedStore store(binDir);
    const uint16_t httpPort = testsupport::FreePort();
    store.WriteOptions(Dir.File("Option.ini"), Port, httpPort, true);
    StartReader({"--tag", TagIdentity});
    StartProgram();
    EXPECT_EQ(Send(Request("IssueHand")), Response("200", "写手牌卡成功", CardNumber));
    store.WaitForStoredRows(1);
    EXPECT_EQ(testsupport::HttpGet(httpPort, "/v1/status").Status, 200);

    store.Proxy->Stall();
    std::future<testsupport::THttpAnswer> status =
        std::async(std::launch::async, [httpPort] { return testsupport::HttpGet(httpPort, "/v1/status"); });
    EXPECT_EQ(status.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "waits for the silent store";
    EXPECT_EQ(Send(Request("ReadHand")), Response("200", "读手牌卡成功", CardNumber));
    const auto stopping = std::chrono::steady_clock::now();
    Program->Signal(SIGTERM);
    EXPECT_EQ(Program->WaitForExit(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
    EXPECT_EQ(status.get().Status, 503);
}

TEST_F(HandReaderProcessTest, PastTheDayLogsCeilingASuccessfulOperationIsStillLoggedWholeAndJunkIsNot)
{
    testsupport::WriteFile(Dir.File("Option.ini"),
                           "[SysOption]\r\nHandPortNo=" + std::to_string(Port) +
                               "\r\n[Server]\r\nLogMaxMegabytesPerDay=1\r\n[Http]\r\nEnabled=0\r\n");
    StartReader({"--tag", TagIdentity});
    StartProgram();
    const std::string dayLog = e2etest::OnlyLogFile(Dir.Dir());
    // The most a request can be, all control bytes: junk that fills the day and its eighth more.
    const std::string junk(16384, '\x01');
    int unchanged = 0;
    uint64_t full = 0;
    for (int sent = 0; sent < 20000 && unchanged < 50; ++sent) {
        EXPECT_EQ(testsupport::Exchange(Port, junk + "\0"s), "");
        const uint64_t now = std::filesystem::file_size(dayLog);
        unchanged = now == full ? unchanged + 1 : 0;
        full = now;
    }
    ASSERT_EQ(unchanged, 50) << "the day log still grows";

    const std::string read = Response("200", "读手牌卡成功", CardNumber);
    EXPECT_EQ(Send(Request("ReadHand")), read);
    const uint64_t withTheOperation = std::filesystem::file_size(dayLog);
    EXPECT_GT(withTheOperation, full);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(testsupport::Exchange(Port, junk + "\0"s), "");
    EXPECT_EQ(std::filesystem::file_size(dayLog), withTheOperation) << "junk is still left out";
    StopProgram();

    const Entries entries = LogEntries();
    const Entries expected = RequestEntries(Request("ReadHand"), "读手牌成功,卡号为:"s + CardNumber,
                                            "读手牌成功，卡号为："s + CardNumber, read);
    ASSERT_GE(entries.size(), expected.size());
    EXPECT_EQ(Entries(entries.end() - static_cast<std::ptrdiff_t>(expected.size()), entries.end()), expected)
        << "the whole operation, after the flood";
}

TEST_F(HandReaderProcessTest, StartsWithoutReaderAndServesOnceOneAppearsWithoutARestart)
{
    StartProgram();
    const std::string failed = Response("500", "读手牌卡失败", "");
    EXPECT_EQ(Send(Request("ReadHand")), failed);

    // The reader now listens on the path the program was given at its start, so the next request
    // can reach it.
    StartReader({"--tag", TagIdentity});
    const std::string read = Response("200", "读手牌卡成功", CardNumber);
    EXPECT_EQ(Send(Request("ReadHand")), read);
    StopProgram();

    // The reader's later appearance adds no entry of its own: the second request's entries follow
    // directly on the first's.
    Entries expected{e2etest::VirtualReaderNotice(ReaderSocket), "USB接口未找到KX720读卡器!"};
    for (const Entries& request : {RequestEntries(Request("ReadHand"), "读手牌失败1", "读手牌失败", failed),
                                   RequestEntries(Request("ReadHand"), "读手牌成功,卡号为:"s + CardNumber,
                                                  "读手牌成功，卡号为："s + CardNumber, read)})
        expected.insert(expected.end(), request.begin(), request.end());
    EXPECT_EQ(LogEntries(), expected);
}

TEST_F(HandReaderProcessTest, WindowModeServesAndOnSigtermStopsTheServerBeforeExiting)
{
    StartReader({"--tag", TagIdentity});
    StartProgram(false);
    const std::string read = Response("200", "读手牌卡成功", CardNumber);
    EXPECT_EQ(Send(Request("ReadHand")), read);
    StopProgram();

    Entries expected{e2etest::VirtualReaderNotice(ReaderSocket), "端口打开成功"};
    const Entries request = RequestEntries(Request("ReadHand"), "读手牌成功,卡号为:"s + CardNumber,
                                           "读手牌成功，卡号为："s + CardNumber, read);
    expected.insert(expected.end(), request.begin(), request.end());
    EXPECT_EQ(LogEntries(), expected);
    // Checked after StopProgram has seen the process end, so the port must have been released by
    // then.
    EXPECT_TRUE(testsupport::PortIsFree(Port));
}

// Starts an IssueHand on a reader that answers slowly, stops the program while the handler is on the
// reader, and expects the answer the PMS is owed, then a clean exit.
class StopWhileIssuingTest : public HandReaderProcessTest {
protected:
    void IssueStopAndExpectTheAnswer(bool headless)
    {
        // The delayed replies keep the operation under way long enough for the signal to arrive
        // before the answer.
        StartReader({"--tag", TagIdentity, "--reply-delay-ms", "400"});
        StartProgram(headless);
        // Send blocks until the answer comes, so it needs its own thread while this one stops the
        // program. If the assertion below returns early, the future's destructor still waits for
        // that thread, which uses this fixture.
        auto answer = std::async(std::launch::async, [this] { return Send(Request("IssueHand")); });
        // This entry comes before the device's, so once it is in the file the request has been
        // taken up. A signal sent earlier might stop the program before it had read the request.
        ASSERT_TRUE(testsupport::WaitUntilFileHolds(e2etest::OnlyLogFile(Dir.Dir()), "执行操作->"));
        StopProgram();

        const std::string issued = Response("200", "写手牌卡成功", CardNumber);
        EXPECT_EQ(answer.get(), issued);
        const Entries entries = LogEntries();
        // The request's closing entry must be the last one, so stopping may not cut the request
        // short or log anything after it.
        EXPECT_EQ(entries.back(), "完成一次操作");
        EXPECT_NE(std::find(entries.begin(), entries.end(), "返回数据:" + issued), entries.end());
        EXPECT_EQ(testsupport::ReadFile(e2etest::OnlyLogFile(Dir.Dir())).find("Socket Error"), std::string::npos);
    }
};

TEST_F(StopWhileIssuingTest, SigtermInHeadlessModeLetsTheIssueAnswer200)
{
    IssueStopAndExpectTheAnswer(true);
}

TEST_F(StopWhileIssuingTest, SigtermInWindowModeLetsTheIssueAnswer200)
{
    IssueStopAndExpectTheAnswer(false);
}

}  // namespace
