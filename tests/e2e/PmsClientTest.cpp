// kx720-pms against the real kx720hand and a virtual reader, a server that never answers, nothing, and
// hostile servers.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/DefaultHandPortUnit.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using testsupport::TChildProcess;
using Strings = std::vector<std::string>;
using namespace std::string_literals;

// Runs three real processes for each test: the virtual reader, the server connected to it by a
// socket, and the client, started anew for each call of Pms.
class PmsClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::WriteFile(Dir.File("Option.ini"),
                               "[SysOption]\nHandPortNo=" + std::to_string(Port) + "\n[Http]\nEnabled=0\n");
        // The reader comes up before the server, and its line in reader.txt is awaited, so the
        // first operation finds the socket already served.
        Reader = std::make_unique<TChildProcess>(VIRTUAL_READER_EXECUTABLE,
                                                 Strings{"--socket", ReaderSocket, "--tag", "3D2C1B0A"}, Strings{},
                                                 Dir.File("reader.txt"));
        ASSERT_TRUE(testsupport::WaitUntilFileHolds(Dir.File("reader.txt"), "virtual reader listening"));
        StartProgram();
    }

    // make_unique starts the new process before the assignment destroys the old object, so a
    // caller that restarts must first have ended the old server, or both would want the same port.
    // A failed ASSERT in here leaves this method alone; the caller goes on.
    void StartProgram()
    {
        Program =
            std::make_unique<TChildProcess>(KX720HAND_EXECUTABLE, Strings{"--headless", "--data-dir", Dir.Dir()},
                                            Strings{"KX720_VIRTUAL_READER=" + ReaderSocket}, Dir.File("program.txt"));
        ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << testsupport::ReadFile(Dir.File("program.txt"));
    }

    // Each test therefore has to leave a running server behind, also after a restart, and each one
    // checks in passing that SIGTERM ends it with 0.
    void TearDown() override
    {
        Program->Signal(SIGTERM);
        EXPECT_EQ(Program->WaitForExit(), 0);
    }

    // Output files go to Scratch, away from the server's data directory. The result carries the
    // exit code and both output streams for separate checks.
    testsupport::TProgramRun Pms(Strings arguments)
    {
        return testsupport::RunProgram(PMS_CLIENT_EXECUTABLE, arguments, {}, Scratch.Dir());
    }

    // Takes a copy and appends to it, so the port comes after the operation and its options:
    // {"read"} becomes read --port N.
    Strings WithPort(Strings arguments) const
    {
        arguments.push_back("--port");
        arguments.push_back(std::to_string(Port));
        return arguments;
    }

    testsupport::TTempDir Dir;
    testsupport::TTempDir Scratch;
    const uint16_t Port = testsupport::FreePort();
    // Built from Dir, which therefore has to be declared before it.
    const std::string ReaderSocket = Dir.File("reader.sock");
    std::unique_ptr<TChildProcess> Reader;
    // Destroyed first, being declared last: the server goes before the reader, and both before the
    // directories that hold their files.
    std::unique_ptr<TChildProcess> Program;
};

struct TOperationCase {
    const char* Operation;
    int ExitCode;
    const char* Output;
};

TEST_F(PmsClientTest, RepeatTellsWhetherTheServerRememberedTheAnswer)
{
    // The options so far have no Server section, so nothing is remembered and the repeated request
    // reaches the reader a second time.
    const testsupport::TProgramRun anew = Pms(WithPort({"read", "--request-id", "R-1", "--repeat"}));
    EXPECT_EQ(anew.ExitCode, 0) << anew.Errors;
    EXPECT_NE(anew.Output.find("the repeat was carried out anew"), std::string::npos) << anew.Output;

    Program->Signal(SIGTERM);
    // An ASSERT, because a server still running would keep the port and the next start would fail
    // for a misleading reason. The options are rewritten while no server runs, and the new one
    // reads them at its start.
    ASSERT_EQ(Program->WaitForExit(), 0);
    testsupport::WriteFile(Dir.File("Option.ini"), "[SysOption]\nHandPortNo=" + std::to_string(Port) +
                                                       "\n[Http]\nEnabled=0\n[Server]\nDetailedAnswer=1\n"
                                                       "RepeatWindowSeconds=600\n");
    StartProgram();
    // The ampersand and the blanks check that the client escapes the ID in its XML and that both
    // requests still carry the same one.
    const testsupport::TProgramRun remembered = Pms(WithPort({"issue", "--request-id", "R & 2", "--repeat"}));
    EXPECT_EQ(remembered.ExitCode, 0) << remembered.Errors;
    // The time itself varies, so just the first two digits of the year are matched. The leading
    // line break makes sure that the field starts a line of its own.
    EXPECT_NE(remembered.Output.find("\nAnsweredAt: 20"), std::string::npos) << remembered.Output;
    EXPECT_NE(remembered.Output.find("the repeat got the first answer, remembered by the server"), std::string::npos)
        << remembered.Output;

    const testsupport::TProgramRun unnamed = Pms(WithPort({"read", "--repeat"}));
    // The code is 2 as for other wrong uses: without an ID there is nothing by which the server
    // could recognise the repeat.
    EXPECT_EQ(unnamed.ExitCode, 2);
    EXPECT_NE(unnamed.Errors.find("--repeat needs --request-id"), std::string::npos) << unnamed.Errors;
}

TEST_F(PmsClientTest, EachOperationPrintsTheAnswerAndExitsByResult)
{
    // The steps share one tag and one server, so their order counts: the tag is issued before it
    // is read and erased last. HandNo is the tag's bytes in reverse: 3D 2C 1B 0A gives 0A1B2C3D.
    // The blank after the erase message is part of the expected text.
    for (const TOperationCase& step : {
             TOperationCase{"issue", 0, "ResultCode: 200\nResultMessage: 写手牌卡成功\nHandNo: 0A1B2C3D\n"},
             TOperationCase{"read", 0, "ResultCode: 200\nResultMessage: 读手牌卡成功\nHandNo: 0A1B2C3D\n"},
             TOperationCase{"erase", 0, "ResultCode: 200\nResultMessage: 注销手牌成功 \nHandNo: 0A1B2C3D\n"},
         }) {
        const auto run = Pms(WithPort({step.Operation}));
        EXPECT_EQ(run.ExitCode, step.ExitCode) << step.Operation << run.Errors;
        // Compared whole, so a Reason line, which appears with detailed answers, would fail here.
        EXPECT_EQ(run.Output, step.Output) << step.Operation;
        EXPECT_EQ(run.Errors, "") << step.Operation;
    }
}

TEST_F(PmsClientTest, FailedOperationExitsWithOneAndRawPrintsTheResponseAsReceived)
{
    Reader.reset();  // the server stays, the reader goes
    const auto run = Pms(WithPort({"read"}));
    EXPECT_EQ(run.ExitCode, 1) << run.Errors;
    // The label HandNo is printed even when the answer has no number, so the output keeps its
    // three lines.
    EXPECT_EQ(run.Output, "ResultCode: 500\nResultMessage: 读手牌卡失败\nHandNo: \n");

    const auto raw = Pms(WithPort({"--raw", "read"}));
    EXPECT_EQ(raw.ExitCode, 1);
    // The zero byte that ended the response is not printed; a line break stands in its place.
    EXPECT_EQ(raw.Output, "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>读手牌卡失败"
                          "</ResultMessage><HandNo></HandNo></DoorResponse>\n");
}

struct TNoAnswerCase {
    const char* Name;
    bool Listening;
    const char* Reason;
};

class PmsClientNoAnswerTest : public testing::TestWithParam<TNoAnswerCase> {};

TEST_P(PmsClientNoAnswerTest, ExitsWithTwoAndTheReasonOnStandardError)
{
    testsupport::TTempDir scratch;
    // A listener that never accepts still completes connections through its backlog, and never answers.
    std::unique_ptr<testsupport::TPortBlocker> silent;
    // With nothing listening, the free port is used as it is and the connection is refused.
    // Otherwise the blocker's port takes its place.
    uint16_t port = testsupport::FreePort();
    if (GetParam().Listening) {
        // Held by a pointer outside the if, so that it is still listening while the client runs.
        silent = std::make_unique<testsupport::TPortBlocker>();
        port = silent->Port();
    }
    // The limit of one second keeps the silent case short.
    const auto run = testsupport::RunProgram(
        PMS_CLIENT_EXECUTABLE, {"read", "--port", std::to_string(port), "--timeout", "1"}, {}, scratch.Dir());
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Output, "");
    // The whole of standard error has to be this one line, with the address first, so an operator
    // sees which server was meant.
    EXPECT_EQ(run.Errors, "kx720-pms: 127.0.0.1:" + std::to_string(port) + ": " + GetParam().Reason + "\n");
}

// The function turns Name into the end of the test's name, so a name may hold just letters, digits
// and underscores and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Table, PmsClientNoAnswerTest,
                         testing::Values(TNoAnswerCase{"SilentServer", true, "no answer within the time limit"},
                                         TNoAnswerCase{"NothingListening", false,
                                                       "cannot connect: Connection refused"}),
                         [](const testing::TestParamInfo<TNoAnswerCase>& info) { return info.param.Name; });

// With detailed answers the exit code tells whose fault a failure is, against the real server.
TEST(PmsClientReasonTest, ExitCodeSaysWhetherTheTagOrTheReaderIsAtFault)
{
    // Both failures have the same code 500 and the same message, so the Reason line and the exit
    // code are what tells them apart: 1 for the tag, 3 for the reader.
    const struct {
        bool ReaderServed;
        int ExitCode;
        const char* ReasonLines;
    } cases[] = {
        {true, 1, "Reason: no-tag\nReasonText: 读卡器上没有手牌，或手牌不属于本系统\n"},
        {false, 3, "Reason: no-reader\nReasonText: 未找到读卡器\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ExitCode);
        testsupport::TTempDir dir;
        const uint16_t port = testsupport::FreePort();
        testsupport::WriteFile(dir.File("Option.ini"),
                               "[SysOption]\nHandPortNo=" + std::to_string(port) + "\n[Server]\nDetailedAnswer=1\n");
        const std::string socket = dir.File("reader.sock");
        // Stays empty in the second case, so the server is given a socket path that nobody serves.
        std::unique_ptr<TChildProcess> reader;
        if (c.ReaderServed) {
            // Started without --tag, unlike in the fixture above, so the reader answers but has no
            // tag on it.
            reader = std::make_unique<TChildProcess>(VIRTUAL_READER_EXECUTABLE, Strings{"--socket", socket}, Strings{},
                                                     dir.File("reader.txt"));
            ASSERT_TRUE(testsupport::WaitUntilFileHolds(dir.File("reader.txt"), "virtual reader listening"));
        }
        TChildProcess program(KX720HAND_EXECUTABLE, Strings{"--headless", "--data-dir", dir.Dir()},
                              Strings{"KX720_VIRTUAL_READER=" + socket}, dir.File("program.txt"));
        ASSERT_TRUE(testsupport::WaitUntilListening(port)) << testsupport::ReadFile(dir.File("program.txt"));
        const auto run =
            testsupport::RunProgram(PMS_CLIENT_EXECUTABLE, {"read", "--port", std::to_string(port)}, {}, dir.Dir());
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        // The detailed lines follow the usual three, which stay unchanged.
        EXPECT_EQ(run.Output, "ResultCode: 500\nResultMessage: 读手牌卡失败\nHandNo: \n"s + c.ReasonLines);
        program.Signal(SIGTERM);
        EXPECT_EQ(program.WaitForExit(), 0);
    }
}

TEST(PmsClientUsageTest, RefusesUnknownOperationsAndBadNumbers)
{
    testsupport::TTempDir scratch;
    // In order: no operation, an unknown one, a port that is no number, a time limit of zero, and
    // two operations at once. No server is started, so arguments that slipped through would end
    // with a connection error and no usage text.
    for (const Strings& arguments : {Strings{}, Strings{"readhand"}, Strings{"read", "--port", "abc"},
                                     Strings{"read", "--timeout", "0"}, Strings{"read", "erase"}}) {
        const auto run = testsupport::RunProgram(PMS_CLIENT_EXECUTABLE, arguments, {}, scratch.Dir());
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_NE(run.Errors.find("Usage: kx720-pms"), std::string::npos);
    }
}

TEST(PmsClientUsageTest, HelpInEitherSpellingPrintsTheUsageAndExitsZero)
{
    testsupport::TTempDir scratch;
    for (const char* help : {"--help", "-h"}) {
        const auto run = testsupport::RunProgram(PMS_CLIENT_EXECUTABLE, {help}, {}, scratch.Dir());
        EXPECT_EQ(run.ExitCode, 0) << help;
        // rfind with position 0 looks at the start alone, so the result 0 means that the output
        // begins with the usage, here on standard output and not on standard error.
        EXPECT_EQ(run.Output.rfind("Usage: kx720-pms", 0), 0u) << help << ": " << run.Output;
        EXPECT_EQ(run.Errors, "") << help;
    }
}

// Takes the number from the constant the server code declares, so a changed default that the
// client's usage text does not follow is noticed.
TEST(PmsClientUsageTest, NamesTheServersDefaultHandPort)
{
    testsupport::TTempDir scratch;
    const auto run = testsupport::RunProgram(PMS_CLIENT_EXECUTABLE, {}, {}, scratch.Dir());
    EXPECT_NE(run.Errors.find("hand port (default " + std::to_string(DefaultHandPort) + ")"), std::string::npos)
        << run.Errors;
}

// A server on 127.0.0.1 that accepts one connection, reads the request up to its zero byte and then
// answers with Reply on a thread of its own. Destroying it ends Reply's sends and the thread, also when the
// client never came.
class THostileServer {
public:
    using TReply = std::function<void(int socket)>;

    // Port 0 in the address lets the system choose a free one, which getsockname then tells. The
    // socket listens before the constructor returns, so a client may connect before the thread has
    // reached its accept. The thread starts last, when everything that can throw is done.
    explicit THostileServer(TReply reply)
        : FListener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(FListener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(FListener, 1) != 0 ||
            ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("hostile server: no listener");
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this, reply = std::move(reply)] { Serve(reply); });
    }
    // The order matters. Shutting down the listener wakes a thread still waiting in poll, and
    // shutting down the connection makes a reply's sends fail, so the join can return. The
    // descriptors are closed after the join, because a number closed earlier could be given to
    // another file while the thread still used it.
    ~THostileServer()
    {
        ::shutdown(FListener, SHUT_RDWR);
        if (const int connection = FConnection.load(); connection >= 0)
            ::shutdown(connection, SHUT_RDWR);
        FThread.join();
        if (FConnection >= 0)
            ::close(FConnection);
        ::close(FListener);
    }
    THostileServer(const THostileServer&) = delete;
    THostileServer& operator=(const THostileServer&) = delete;

    uint16_t Port() const { return FPort; }

private:
    void Serve(const TReply& reply)
    {
        pollfd waiting{FListener, POLLIN, 0};
        // The wait has a limit, so the thread ends by itself even if no client comes.
        if (::poll(&waiting, 1, testsupport::WireTimeoutSeconds * 1000) != 1 || !(waiting.revents & POLLIN))
            return;
        // A failed accept stores -1. The recv below then fails at once, byte keeps its 1 and no
        // reply is made. After a reply the connection stays open until the destructor, so a reply
        // that wants to end the stream has to shut it down itself.
        FConnection = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        char byte = 1;
        // Reading byte by byte stops right behind the zero byte. The loop also ends when the
        // client closes or the read fails, and then byte is not zero and the reply is left out.
        while (byte != '\0' && ::recv(FConnection, &byte, 1, 0) == 1) {
        }
        if (byte == '\0')
            reply(FConnection);
    }

    const int FListener;
    uint16_t FPort = 0;
    // Atomic because the thread sets it while the destructor may read it; -1 means that no
    // connection was accepted.
    std::atomic<int> FConnection{-1};
    // Declared last, so that the members the thread uses are already initialised when it starts.
    std::thread FThread;
};

// False once the client has gone (or the server is being destroyed).
bool SendAll(int socket, const std::string& bytes)
{
    // MSG_NOSIGNAL turns a send to a departed client into an error; without it SIGPIPE would end
    // the whole test program.
    return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// The texts go in unescaped, so a case can put raw control bytes into them, and the closing zero
// byte is left to the caller.
std::string HandResponse(const std::string& resultCode, const std::string& resultMessage, const std::string& handNo)
{
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + resultCode + "</ResultCode><ResultMessage>" +
           resultMessage + "</ResultMessage><HandNo>" + handNo + "</HandNo></DoorResponse>";
}

// A well-formed response of exactly size bytes before its zero byte: blanks after the root element.
THostileServer::TReply ResponseOfSize(std::size_t size)
{
    // size has to be at least the length of the response itself, or resize would cut into the XML
    // instead of adding blanks. The zero byte is not counted: 65536 is accepted and 65537 refused.
    return [size](int socket) {
        std::string response = HandResponse("200", "ok", "1");
        response.resize(size, ' ');
        SendAll(socket, response + '\0');
    };
}

void SendForever(int socket)
{
    // The message element is never closed, so the client cannot find an end and has to stop by its
    // own limit.
    const std::string start = "<DoorResponse><ResultCode>200</ResultCode><ResultMessage>";
    const std::string more(64 * 1024, 'A');
    if (SendAll(socket, start))
        while (SendAll(socket, more)) {
        }
}

// Ten bytes a second keep the connection lively. A time limit that began again with each byte
// would never run out, while one for the whole answer ends after about twenty bytes when it is 2
// s.
void TrickleForever(int socket)
{
    while (SendAll(socket, "<"))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

const std::string TooLarge = "response too large (more than 65536 bytes)";

struct THostileCase {
    const char* Name;
    THostileServer::TReply Reply;
    // Appended after the port, so they are options of the client and not of prlimit.
    Strings Options;
    int ExitCode;
    std::string Output;
    std::string Reason;  // on standard error after "kx720-pms: 127.0.0.1:PORT: ", empty for none
};

class PmsClientHostileServerTest : public testing::TestWithParam<THostileCase> {};

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer's own allocator needs far more than the limit that catches an unbounded client; the
// plain build checks the bound.
const std::string DataLimit = "--data=unlimited";
#else
// In bytes, 256 times the 65536 that the client accepts as a response.
const std::string DataLimit = "--data=16777216";
#endif

// Under a data limit of 16 MiB, so a client that kept an endless reply would fail on memory instead of
// ending with the reason. The time limit of 20 s is far above what a bounded client needs.
TEST_P(PmsClientHostileServerTest, EndsWithBoundedMemoryAndPrintsOnlyVisibleText)
{
    testsupport::TTempDir scratch;
    THostileServer server(GetParam().Reply);
    // The -- ends prlimit's own options. prlimit then becomes the client, so the exit code and the
    // output checked below are the client's.
    Strings arguments{DataLimit, "--", PMS_CLIENT_EXECUTABLE, "read", "--port", std::to_string(server.Port())};
    arguments.insert(arguments.end(), GetParam().Options.begin(), GetParam().Options.end());
    const auto run = testsupport::RunProgram("/usr/bin/prlimit", arguments, {}, scratch.Dir());
    EXPECT_EQ(run.ExitCode, GetParam().ExitCode) << run.Errors;
    EXPECT_EQ(run.Output, GetParam().Output);
    const std::string peer = "kx720-pms: 127.0.0.1:" + std::to_string(server.Port()) + ": ";
    // With no Reason the whole of standard error has to be empty, so a warning beside a correct
    // answer also fails.
    EXPECT_EQ(run.Errors, GetParam().Reason.empty() ? "" : peer + GetParam().Reason + "\n");
}

// A message that forges a line of its own, clears the screen, retitles the window, and uses the C1
// introducer and the line separator; DEL in the hand number.
const std::string ForgingMessage = "done\nResultCode: 500\x1B[2J\x1B]0;owned\x07\xC2\x9B"
                                   "2J\xE2\x80\xA8x";
// The message above is written as two literals because a hex escape takes in every hex digit that
// follows, so the 2 would otherwise join \x9B.
const std::string ForgingResponse = HandResponse("200", ForgingMessage, "0A1B\x7F");

INSTANTIATE_TEST_SUITE_P(
    Table, PmsClientHostileServerTest,
    testing::Values(
        THostileCase{"ExactlyTheLimit",
                     ResponseOfSize(65536),
                     {"--timeout", "20"},
                     0,
                     "ResultCode: 200\nResultMessage: ok\nHandNo: 1\n",
                     ""},
        THostileCase{"OneByteOverTheLimit", ResponseOfSize(65537), {"--timeout", "20"}, 2, "", TooLarge},
        THostileCase{"EndlessReply", SendForever, {"--timeout", "20"}, 2, "", TooLarge},
        THostileCase{"TrickledReply", TrickleForever, {"--timeout", "2"}, 2, "", "no answer within the time limit"},
        THostileCase{"ControlBytesShownAsEscapes",
                     [](int socket) { SendAll(socket, ForgingResponse + '\0'); },
                     {"--timeout", "20"},
                     0,
                     "ResultCode: 200\nResultMessage: done\\x0AResultCode: 500\\x1B[2J\\x1B]0;owned\\x07\\u009B2J"
                     "\\u2028x\nHandNo: 0A1B\\x7F\n",
                     ""},
        THostileCase{"ForgedSuccessInAFailure",
                     [](int socket) { SendAll(socket, HandResponse("500", "\r\nResultCode: 200", "") + '\0'); },
                     {"--timeout", "20"},
                     1,
                     "ResultCode: 500\nResultMessage: \\x0AResultCode: 200\nHandNo: \n",
                     ""},
        THostileCase{
            "RawIsEscapedToo",
            [](int socket) { SendAll(socket, ForgingResponse + '\0'); },
            {"--timeout", "20", "--raw"},
            0,
            HandResponse("200", "done\n\tResultCode: 500\\x1B[2J\\x1B]0;owned\\x07\\u009B2J\\u2028x", "0A1B\\x7F") +
                "\n",
            ""},
        // A whole answer, but the connection closes where its zero byte should come: it may have been cut
        // anywhere, so it counts as none.
        THostileCase{"AnswerWithoutItsZeroByte",
                     [](int socket) {
                         // SHUT_WR ends the stream for the client after these bytes and leaves the
                         // descriptor to the server's destructor. Without it the client would wait
                         // for more until its time limit and report that instead.
                         SendAll(socket, HandResponse("200", "ok", "1"));
                         ::shutdown(socket, SHUT_WR);
                     },
                     {"--timeout", "20"},
                     2,
                     "",
                     "incomplete response"},
        THostileCase{"ClosedWithoutAByte",
                     [](int socket) { ::shutdown(socket, SHUT_WR); },
                     {"--timeout", "20"},
                     2,
                     "",
                     "the server closed the connection without an answer"}),
    [](const testing::TestParamInfo<THostileCase>& info) { return info.param.Name; });

}  // namespace
