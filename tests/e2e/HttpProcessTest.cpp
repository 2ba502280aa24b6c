// The real kx720hand (--headless) with a kx720-virtual-reader process, seen through its HTTP endpoint:
// readiness as the reader goes and comes back, an operation over the JSON API, a port that cannot be bound,
// --check beside the running server, and the status page in a real browser (headless Chromium).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/VirtualReaderNotice.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/HttpClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using nlohmann::json;
using testsupport::TChildProcess;
using Strings = std::vector<std::string>;

constexpr char TagIdentity[] = "3D2C1B0A";
constexpr char CardNumber[] = "0A1B2C3D";
constexpr char Token[] = "e2e-token-0123456789";

class HttpProcessTest : public testing::Test {
protected:
    // The only day log of the data directory.
    std::string DayLogName() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
            if (entry.path().extension() == ".LOG")
                return entry.path().filename().string();
        return "none.LOG";
    }

    void WriteOptions(const std::string& httpLines = "")
    {
        testsupport::WriteFile(Dir.File("Option.ini"), "[SysOption]\r\nHandPortNo=" + std::to_string(PmsPort) +
                                                           "\r\n[Http]\r\nPort=" + std::to_string(HttpPort) +
                                                           "\r\nToken=" + Token + "\r\n" + httpLines);
        // Private, as the program saves a file holding a secret.
        std::filesystem::permissions(Dir.File("Option.ini"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    void StartReader()
    {
        Reader = std::make_unique<TChildProcess>(VIRTUAL_READER_EXECUTABLE,
                                                 Strings{"--socket", ReaderSocket, "--tag", TagIdentity}, Strings{},
                                                 Dir.File("reader.txt"));
        ASSERT_TRUE(testsupport::WaitUntilFileHolds(Dir.File("reader.txt"), "virtual reader listening"))
            << testsupport::ReadFile(Dir.File("reader.txt"));
    }

    void StopReader()
    {
        Reader->Signal(SIGTERM);
        Reader->WaitForExit();
        Reader.reset();
        std::filesystem::remove(ReaderSocket);
        std::filesystem::remove(Dir.File("reader.txt"));
    }

    void StartProgram()
    {
        if (!std::filesystem::exists(Dir.File("Option.ini")))
            WriteOptions();
        Program = std::make_unique<TChildProcess>(KX720HAND_EXECUTABLE, Strings{"--headless", "--data-dir", Dir.Dir()},
                                                  Strings{"KX720_VIRTUAL_READER=" + ReaderSocket},
                                                  Dir.File("program.txt"), Dir.File("errors.txt"));
        ASSERT_TRUE(testsupport::WaitUntilListening(PmsPort)) << testsupport::ReadFile(Dir.File("errors.txt"));
    }

    void StopProgram()
    {
        Program->Signal(SIGTERM);
        EXPECT_EQ(Program->WaitForExit(), 0) << testsupport::ReadFile(Dir.File("errors.txt"));
    }

    testsupport::THttpAnswer Operation(const std::string& word, const std::string& body = "")
    {
        testsupport::THttpAsk ask;
        ask.Method = "POST";
        ask.Path = "/v1/hand/" + word;
        ask.Body = body;
        ask.Headers = {{"Authorization", std::string("Bearer ") + Token}, {"Accept-Language", "en"}};
        return testsupport::HttpExchange(HttpPort, ask);
    }

    // The reader is looked at once a second: waits (with the usual guard) until /readyz says status.
    testsupport::THttpAnswer ReadinessBecomes(int status)
    {
        const auto guard = std::chrono::steady_clock::now() + testsupport::ProcessGuard;
        testsupport::THttpAnswer answer;
        while (std::chrono::steady_clock::now() < guard) {
            answer = testsupport::HttpGet(HttpPort, "/readyz");
            if (answer.Status == status)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return answer;
    }

    testsupport::TTempDir Dir;
    const uint16_t PmsPort = testsupport::FreePort();
    const uint16_t HttpPort = testsupport::FreePort();
    const std::string ReaderSocket = Dir.File("reader.sock");
    std::unique_ptr<TChildProcess> Reader;
    std::unique_ptr<TChildProcess> Program;
};

TEST_F(HttpProcessTest, ReadinessFollowsTheReaderAsItGoesAndComesBack)
{
    StartReader();
    StartProgram();
    EXPECT_EQ(testsupport::HttpGet(HttpPort, "/healthz").Body, "ok\n");
    EXPECT_EQ(json::parse(ReadinessBecomes(200).Body),
              json({{"ready", true}, {"readerPresent", true}, {"reason", "ok"}}));

    StopReader();
    const testsupport::THttpAnswer gone = ReadinessBecomes(503);
    EXPECT_EQ(gone.Status, 503);
    EXPECT_EQ(json::parse(gone.Body)["reason"], "no-reader");
    EXPECT_EQ(testsupport::HttpGet(HttpPort, "/healthz").Status, 200);  // serving all the same
    EXPECT_NE(testsupport::HttpGet(HttpPort, "/metrics").Body.find("\nkx720hand_reader_present 0\n"),
              std::string::npos);

    StartReader();
    EXPECT_EQ(ReadinessBecomes(200).Status, 200);
    StopProgram();
}

TEST_F(HttpProcessTest, AnOperationOverHttpRunsOnTheReaderAndIsCounted)
{
    StartReader();
    StartProgram();
    const testsupport::THttpAnswer issued = Operation("issue", R"({"requestId":"e2e-1"})");
    EXPECT_EQ(issued.Status, 200) << issued.Raw;
    const json answer = json::parse(issued.Body);
    EXPECT_EQ(answer["requestId"], "e2e-1");
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["handNo"], CardNumber);
    EXPECT_EQ(answer["reason"], "ok");
    const std::string metrics = testsupport::HttpGet(HttpPort, "/metrics").Body;
    EXPECT_NE(metrics.find("\nkx720hand_operations_total{operation=\"issue\",reason=\"ok\"} 1\n"), std::string::npos)
        << metrics;
    // Without the token: refused, logged with the peer, and the reader untouched.
    testsupport::THttpAsk bare;
    bare.Method = "POST";
    bare.Path = "/v1/hand/erase";
    EXPECT_EQ(testsupport::HttpExchange(HttpPort, bare).Status, 401);
    StopProgram();
    const std::string log = testsupport::ReadFile(Dir.File(DayLogName()));
    EXPECT_NE(log.find("HTTP POST /v1/hand/erase 来自 127.0.0.1：缺少或不符的 Token，已拒绝 (401)"), std::string::npos);
    EXPECT_EQ(log.find(Token), std::string::npos);
}

// DNS rebinding: a page of another site whose name resolves to this machine gets 421, logged once a minute at
// most; a name of [Http] AllowedHosts is served.
TEST_F(HttpProcessTest, ARequestForAnotherHostIsMisdirectedAndLoggedOnce)
{
    WriteOptions("AllowedHosts=desk1.hotel.example\r\n");
    StartReader();
    StartProgram();
    testsupport::THttpAsk ask;
    ask.Path = "/v1/status";
    ask.Host = "evil.example:" + std::to_string(HttpPort);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(testsupport::HttpExchange(HttpPort, ask).Status, 421);
    ask.Host = "DESK1.hotel.example:" + std::to_string(HttpPort);
    EXPECT_EQ(testsupport::HttpExchange(HttpPort, ask).Status, 200);
    StopProgram();
    const std::string log = testsupport::ReadFile(Dir.File(DayLogName()));
    const std::string entry = "HTTP GET /v1/status 来自 127.0.0.1：Host 不是本服务器的名称，已拒绝 (421)";
    const std::size_t first = log.find(entry);
    ASSERT_NE(first, std::string::npos) << log;
    // The other two wait for the minute's end, and the stop writes their count.
    EXPECT_EQ(log.find(entry, first + entry.size()), log.rfind(entry)) << log;
}

// Slow heads from this machine fill its share of the [Server] limits, and a local client still gets in: the
// longest-waiting slow head gives way, which the day log says.
TEST_F(HttpProcessTest, SlowLocalHeadsGiveWayToALocalClient)
{
    StartReader();
    StartProgram();
    std::vector<std::unique_ptr<testsupport::TWireClient>> slow;
    for (int i = 0; i < 16; ++i) {  // [Server] MaxConnectionsPerPeer's default
        slow.push_back(std::make_unique<testsupport::TWireClient>(HttpPort));
        slow.back()->Send("GET /healthz HTTP/1.1\r\nHost: localhost\r\n");
    }
    EXPECT_EQ(testsupport::HttpGet(HttpPort, "/healthz").Status, 200);
    EXPECT_EQ(slow.front()->ReadToEnd(), "");  // the oldest, closed without an answer
    StopProgram();
    const std::string log = testsupport::ReadFile(Dir.File(DayLogName()));
    EXPECT_NE(log.find("HTTP 连接数已达上限，关闭 127.0.0.1 等待最久、尚未送完请求的连接"), std::string::npos) << log;
}

TEST_F(HttpProcessTest, AnHttpPortThatCannotBeBoundIsWarnedAndThePmsPortServes)
{
    testsupport::TPortBlocker blocker;
    testsupport::WriteFile(Dir.File("Option.ini"), "[SysOption]\r\nHandPortNo=" + std::to_string(PmsPort) +
                                                       "\r\n[Http]\r\nListenAddress=0.0.0.0\r\nPort=" +
                                                       std::to_string(blocker.Port()) + "\r\n");
    StartReader();
    StartProgram();
    const std::string answer = testsupport::Exchange(PmsPort, std::string("<Request type=\"ReadHand\"/>") + '\0');
    EXPECT_NE(answer.find("<ResultCode>200</ResultCode>"), std::string::npos) << answer;
    StopProgram();
    EXPECT_EQ(testsupport::ReadFile(Dir.File("errors.txt")),
              "kx720hand: warning: " + e2etest::VirtualReaderNotice(ReaderSocket) +
                  "\nkx720hand: warning: cannot listen for HTTP on 0.0.0.0 port " + std::to_string(blocker.Port()) +
                  ": Address already in use\n");
}

TEST_F(HttpProcessTest, CheckBesideTheRunningServerSaysItIsOursInsteadOfFailingThePort)
{
    StartReader();
    StartProgram();
    ReadinessBecomes(200);
    const testsupport::TProgramRun check =
        testsupport::RunProgram(KX720HAND_EXECUTABLE, {"--check", "--data-dir", Dir.Dir()},
                                {"KX720_VIRTUAL_READER=" + ReaderSocket, "LANG=C"}, Dir.Dir());
    EXPECT_NE(check.Output.find("note  hand port " + std::to_string(PmsPort) + " and HTTP port " +
                                std::to_string(HttpPort) +
                                " are served by a running kx720hand (see systemctl status kx720hand; stop it to "
                                "check the ports): its reader is ready\n"),
              std::string::npos)
        << check.Output;
    EXPECT_EQ(check.Output.find("FAIL"), std::string::npos) << check.Output;
    StopProgram();
}

// Chromium renders the page against the running server; the text it shows is checked, and a picture kept.
TEST_F(HttpProcessTest, StatusPageRendersInARealBrowser)
{
    if (!std::filesystem::exists("/usr/bin/chromium"))
        GTEST_SKIP() << "chromium (Debian package chromium) is not installed";
    StartReader();
    StartProgram();
    ReadinessBecomes(200);
    ASSERT_EQ(Operation("issue", R"({"requestId":"browser-1"})").Status, 200);
    const auto browse = [this](const std::string& language, const std::string& what) {
        Strings arguments = {"--headless",
                             "--no-sandbox",
                             "--disable-gpu",
                             "--disable-background-networking",
                             "--disable-component-update",
                             "--disable-sync",
                             "--no-first-run",
                             "--user-data-dir=" + Dir.File("chromium-" + language),
                             "--accept-lang=" + language,
                             "--virtual-time-budget=3000",
                             "--window-size=1100,1000",
                             what,
                             "http://127.0.0.1:" + std::to_string(HttpPort) + "/"};
        return testsupport::RunProgram("/usr/bin/chromium", arguments, {"LANGUAGE=" + language}, Dir.Dir());
    };
    const testsupport::TProgramRun english = browse("en-US", "--dump-dom");
    ASSERT_EQ(english.ExitCode, 0) << english.Errors;
    const std::string& dom = english.Output;
    EXPECT_NE(dom.find("<h1 id=\"title\">Hand-tag server status</h1>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("present, ready"), std::string::npos) << dom;
    EXPECT_NE(dom.find(CardNumber), std::string::npos) << dom;  // in the last operations

    const json status = json::parse(testsupport::HttpGet(HttpPort, "/v1/status").Body);
    if (!status["tagsOut"].is_null()) {
        const std::size_t tags = dom.find("<div id=\"tags\">");
        ASSERT_NE(tags, std::string::npos);
        EXPECT_NE(dom.find(CardNumber, tags), std::string::npos) << "the tag is not among the tags out";
    }

    const testsupport::TProgramRun chinese = browse("zh-CN", "--dump-dom");
    EXPECT_NE(chinese.Output.find("手牌接口服务器状态"), std::string::npos) << chinese.Output;
    EXPECT_NE(chinese.Output.find("已连接，就绪"), std::string::npos) << chinese.Output;

    const std::string picture = std::filesystem::current_path() / "status-page.png";
    const testsupport::TProgramRun shot = browse("zh-CN", "--screenshot=" + picture);
    EXPECT_TRUE(std::filesystem::exists(picture)) << shot.Errors;
    StopProgram();
}

}  // namespace
