// The real kx720hand (--headless) with a kx720-virtual-reader process, seen through its HTTP endpoint:
// readiness as the reader goes and comes back, an operation over the JSON API, a port that cannot be bound,
// --check beside the running server, and the status page in a real browser (headless Chromium).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "register/HandRegisterTableUnit.h"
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
// Written to Option.ini, sent by Operation as the bearer token, and searched for in the day log,
// where it must not appear.
constexpr char Token[] = "e2e-token-0123456789";

class HttpProcessTest : public testing::Test {
protected:
    // The only day log of the data directory.
    std::string DayLogName() const
    {
        // Directory order is unspecified, so the result is definite only while a single .LOG file
        // exists. The comparison is case-sensitive.
        for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
            if (entry.path().extension() == ".LOG")
                return entry.path().filename().string();
        return "none.LOG";
    }

    void WriteOptions(const std::string& httpLines = "")
    {
        // httpLines goes last so that its lines fall into the [Http] section.
        testsupport::WriteFile(Dir.File("Option.ini"), "[SysOption]\r\nHandPortNo=" + std::to_string(PmsPort) +
                                                           "\r\n[Http]\r\nPort=" + std::to_string(HttpPort) +
                                                           "\r\nToken=" + Token + "\r\n" + httpLines);
        // Private, as the program saves a file holding a secret.
        std::filesystem::permissions(Dir.File("Option.ini"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    // With a tag on it unless withTag is false.
    void StartReader(bool withTag = true)
    {
        Strings arguments{"--socket", ReaderSocket};
        if (withTag)
            arguments.insert(arguments.end(), {"--tag", TagIdentity});
        Reader =
            std::make_unique<TChildProcess>(VIRTUAL_READER_EXECUTABLE, arguments, Strings{}, Dir.File("reader.txt"));
        ASSERT_TRUE(testsupport::WaitUntilFileHolds(Dir.File("reader.txt"), "virtual reader listening"))
            << testsupport::ReadFile(Dir.File("reader.txt"));
    }

    void StopReader()
    {
        // The order matters: the process must have ended before its files are removed. A socket
        // file left behind would make a new bind to the same path fail, and an old reader.txt
        // could satisfy StartReader's wait before the new reader listens. Removing a file that is
        // already gone is no error.
        Reader->Signal(SIGTERM);
        Reader->WaitForExit();
        Reader.reset();
        std::filesystem::remove(ReaderSocket);
        std::filesystem::remove(Dir.File("reader.txt"));
    }

    void StartProgram()
    {
        // Options a test has written itself are kept; the defaults are for tests that wrote none.
        if (!std::filesystem::exists(Dir.File("Option.ini")))
            WriteOptions();
        // Standard error gets its own file because one test compares it as a whole, without the
        // start and stop lines of standard output.
        Program = std::make_unique<TChildProcess>(KX720HAND_EXECUTABLE, Strings{"--headless", "--data-dir", Dir.Dir()},
                                                  Strings{"KX720_VIRTUAL_READER=" + ReaderSocket},
                                                  Dir.File("program.txt"), Dir.File("errors.txt"));
        // Waits for the PMS port alone, so it also works when the HTTP port cannot be bound.
        ASSERT_TRUE(testsupport::WaitUntilListening(PmsPort)) << testsupport::ReadFile(Dir.File("errors.txt"));
    }

    void StopProgram()
    {
        Program->Signal(SIGTERM);
        EXPECT_EQ(Program->WaitForExit(), 0) << testsupport::ReadFile(Dir.File("errors.txt"));
    }

    // Posts one hand operation with the right token; Operation("issue") goes to /v1/hand/issue.
    // The request asks for English so that the answer's language is fixed.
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
        // The steady clock keeps the limit right even if the system time is changed during the
        // wait.
        const auto guard = std::chrono::steady_clock::now() + testsupport::ProcessGuard;
        testsupport::THttpAnswer answer;
        while (std::chrono::steady_clock::now() < guard) {
            answer = testsupport::HttpGet(HttpPort, "/readyz");
            // On a match the loop ends at once; when the guard runs out, the last answer is
            // returned as it is. Callers that depend on the status must therefore check it, and
            // their failure then shows what the server really said.
            if (answer.Status == status)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return answer;
    }

    // Headless Chromium on the status page, in language, doing what (--dump-dom, --screenshot=FILE).
    testsupport::TProgramRun Browse(const std::string& language, const std::string& what)
    {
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
                             "--window-size=1280,900",
                             what,
                             "http://127.0.0.1:" + std::to_string(HttpPort) + "/"};
        return testsupport::RunProgram("/usr/bin/chromium", arguments, {"LANGUAGE=" + language}, Dir.Dir());
    }

    testsupport::TTempDir Dir;
    const uint16_t PmsPort = testsupport::FreePort();
    const uint16_t HttpPort = testsupport::FreePort();
    // Initialised from Dir, so it must stay declared after it. The processes below are destroyed
    // before the directory they write to.
    const std::string ReaderSocket = Dir.File("reader.sock");
    std::unique_ptr<TChildProcess> Reader;
    std::unique_ptr<TChildProcess> Program;
};

TEST_F(HttpProcessTest, ReadinessFollowsTheReaderAsItGoesAndComesBack)
{
    StartReader();
    StartProgram();
    EXPECT_EQ(testsupport::HttpGet(HttpPort, "/healthz").Body, "ok\n");
    EXPECT_EQ(json::parse(ReadinessBecomes(200).Body), json({{"ready", true},
                                                             {"readerPresent", true},
                                                             {"reader", ReaderSocket},
                                                             {"readerMissing", false},
                                                             {"virtual", true},
                                                             {"reason", "ok"}}));
    const std::string metrics = testsupport::HttpGet(HttpPort, "/metrics").Body;
    for (const std::string line : {"\nkx720hand_reader_ready 1\n", "\nkx720hand_reader_virtual 1\n"})
        EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;

    StopReader();
    const testsupport::THttpAnswer gone = ReadinessBecomes(503);
    EXPECT_EQ(gone.Status, 503);
    EXPECT_EQ(json::parse(gone.Body)["reason"], "no-reader");
    EXPECT_EQ(testsupport::HttpGet(HttpPort, "/healthz").Status, 200);  // serving all the same
    EXPECT_NE(testsupport::HttpGet(HttpPort, "/metrics")
                  .Body.find("\nkx720hand_reader_present{device=\"" + ReaderSocket + "\"} 0\n"),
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
    // One issue has been run since the program started, so the counter must be exactly 1; the
    // closing newline keeps 10 or 12 from matching.
    EXPECT_NE(metrics.find("\nkx720hand_operations_total{operation=\"issue\",reason=\"ok\"} 1\n"), std::string::npos)
        << metrics;
    // Without the token: refused, logged with the peer, and the reader untouched.
    testsupport::THttpAsk bare;
    // No Authorization header is set, which is the one thing Operation would have added that
    // matters here.
    bare.Method = "POST";
    bare.Path = "/v1/hand/erase";
    EXPECT_EQ(testsupport::HttpExchange(HttpPort, bare).Status, 401);
    StopProgram();
    // Read after the program has ended, so the refusal's entry is already in the file.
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
    // Written before StartProgram, which leaves an existing Option.ini alone. The blocker holds
    // its port for the whole test, so the program's bind to it must fail while PmsPort stays free.
    testsupport::WriteFile(Dir.File("Option.ini"), "[SysOption]\r\nHandPortNo=" + std::to_string(PmsPort) +
                                                       "\r\n[Http]\r\nListenAddress=0.0.0.0\r\nPort=" +
                                                       std::to_string(blocker.Port()) + "\r\n");
    StartReader();
    StartProgram();
    // The zero byte ends the request on the PMS port and has to be added as a character, since a
    // literal would lose it.
    const std::string answer = testsupport::Exchange(PmsPort, std::string("<Request type=\"ReadHand\"/>") + '\0');
    EXPECT_NE(answer.find("<ResultCode>200</ResultCode>"), std::string::npos) << answer;
    StopProgram();
    // Compared as a whole: the reader notice and the HTTP warning must be the only output, in this
    // order. StopProgram has already checked that the failed bind did not change exit code 0.
    EXPECT_EQ(testsupport::ReadFile(Dir.File("errors.txt")),
              "kx720hand: warning: " + e2etest::VirtualReaderNotice(ReaderSocket) +
                  "\nkx720hand: warning: cannot listen for HTTP on 0.0.0.0 port " + std::to_string(blocker.Port()) +
                  ": Address already in use\n");
}

TEST_F(HttpProcessTest, CheckBesideTheRunningServerSaysItIsOursInsteadOfFailingThePort)
{
    StartReader();
    StartProgram();
    // The note checked below ends with the reader being ready, so the check must not run before
    // the server has seen it.
    ReadinessBecomes(200);
    // A second process on the same data directory: it reads the same Option.ini and so meets the
    // ports the first one is holding. LANG=C sets the locale for the English text expected below.
    const testsupport::TProgramRun check =
        testsupport::RunProgram(KX720HAND_EXECUTABLE, {"--check", "--data-dir", Dir.Dir()},
                                {"KX720_VIRTUAL_READER=" + ReaderSocket, "LANG=C"}, Dir.Dir());
    EXPECT_NE(check.Output.find("note  hand port " + std::to_string(PmsPort) + " and HTTP port " +
                                std::to_string(HttpPort) +
                                " are served by a running kx720hand (see systemctl status kx720hand; stop it to "
                                "check the ports): its reader is ready\n"),
              std::string::npos)
        << check.Output;
    // A port held by the running server must be a note, so no line of the report may say FAIL.
    EXPECT_EQ(check.Output.find("FAIL"), std::string::npos) << check.Output;
    StopProgram();
}

// The checking user does not see the server's reader (sudo -u drops KX720_VIRTUAL_READER, or the socket is
// out of the user's reach): the reader is reported as the running server sees it, and nothing contradicts it.
TEST_F(HttpProcessTest, CheckBesideTheRunningServerReportsTheReaderAsTheServerSeesIt)
{
    StartReader();
    StartProgram();
    ReadinessBecomes(200);
    for (const std::string& reader : {std::string(), "KX720_VIRTUAL_READER=" + Dir.File("unreachable.sock")}) {
        SCOPED_TRACE(reader);
        Strings environment{"LANG=C"};
        if (!reader.empty())
            environment.push_back(reader);
        const testsupport::TProgramRun check = testsupport::RunProgram(
            "/usr/bin/env", {"-u", "KX720_VIRTUAL_READER", KX720HAND_EXECUTABLE, "--check", "--data-dir", Dir.Dir()},
            environment, Dir.Dir());
        EXPECT_NE(check.Output.find("\nok    KX720 reader: the running kx720hand reports its reader, the virtual "
                                    "reader, ready (its view; not looked at as this user)\n"),
                  std::string::npos)
            << check.Output;
        EXPECT_EQ(check.Output.find("FAIL"), std::string::npos) << check.Output;
        EXPECT_EQ(check.ExitCode, 0);
    }
    StopProgram();
}

// The real server's metrics as promtool reads them and as a real Prometheus scrapes them: the target up, and
// the standard process metrics among its series.
TEST_F(HttpProcessTest, PrometheusScrapesTheMetricsWithTheProcessFamilies)
{
    if (!std::filesystem::exists("/usr/bin/prometheus") || !std::filesystem::exists("/usr/bin/promtool"))
        GTEST_SKIP() << "prometheus and promtool (Debian package prometheus) are not installed";
    StartReader();
    StartProgram();
    testsupport::WriteFile(Dir.File("metrics.txt"), testsupport::HttpGet(HttpPort, "/metrics").Body);
    const testsupport::TProgramRun check = testsupport::RunProgram(
        "/bin/sh", {"-c", "promtool check metrics < " + Dir.File("metrics.txt")}, {}, Dir.Dir());
    EXPECT_EQ(check.ExitCode, 0) << check.Output << check.Errors;
    EXPECT_EQ(check.Output + check.Errors, "") << "not even a lint remark";

    const uint16_t prometheusPort = testsupport::FreePort();
    testsupport::WriteFile(Dir.File("prometheus.yml"), "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                                       "scrape_configs:\n  - job_name: kx720hand\n"
                                                       "    static_configs:\n      - targets: ['127.0.0.1:" +
                                                           std::to_string(HttpPort) + "']\n");
    TChildProcess prometheus("/usr/bin/prometheus",
                             {"--config.file=" + Dir.File("prometheus.yml"),
                              "--storage.tsdb.path=" + Dir.File("prometheus-data"),
                              "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)},
                             {}, Dir.File("prometheus.txt"));
    ASSERT_TRUE(testsupport::WaitUntilListening(prometheusPort)) << testsupport::ReadFile(Dir.File("prometheus.txt"));
    const auto query = [prometheusPort](const std::string& expression) {
        const json answer =
            json::parse(testsupport::HttpGet(prometheusPort, "/api/v1/query?query=" + expression).Body, nullptr, false);
        const json* result = answer.is_object() && answer.contains("data") ? &answer["data"]["result"] : nullptr;
        return result && result->is_array() && result->size() == 1 ? (*result)[0]["value"][1].get<std::string>()
                                                                   : std::string();
    };
    const auto guard = std::chrono::steady_clock::now() + testsupport::ProcessGuard;
    std::string up;
    while ((up = query("up")) != "1" && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(up, "1") << testsupport::ReadFile(Dir.File("prometheus.txt"));
    EXPECT_GT(std::atof(query("process_resident_memory_bytes").c_str()), 1e6);
    EXPECT_EQ(query("kx720hand_reader_virtual"), "1");
    prometheus.Signal(SIGTERM);
    EXPECT_EQ(prometheus.WaitForExit(), 0);
    StopProgram();
}

// Connections the stopped reader never accepts, queued until its socket takes no more: the state a reader
// stopped for a long while (SIGSTOP, "Stopped (tty input)") reaches through the endpoint's looks alone.
std::vector<int> FillTheQueueOf(const std::string& socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
    std::vector<int> queued;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return queued;
        }
        queued.push_back(fd);
    }
}

TEST_F(HttpProcessTest, AStoppedReaderHoldsUpNeitherAnOperationNorTheStop)
{
    StartReader();
    StartProgram();
    ReadinessBecomes(200);
    Reader->Signal(SIGSTOP);
    const std::vector<int> queued = FillTheQueueOf(ReaderSocket);
    // Bounds far above the 2 s a reply may take, far below the endless wait this guards against.
    constexpr auto bound = std::chrono::seconds(12);
    const auto asked = std::chrono::steady_clock::now();
    const std::string answer = testsupport::Exchange(PmsPort, std::string("<Request type=\"ReadHand\"/>") + '\0');
    EXPECT_NE(answer.find("<ResultCode>"), std::string::npos) << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, bound);
    const auto stopped = std::chrono::steady_clock::now();
    StopProgram();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, bound);
    for (const int fd : queued)
        ::close(fd);
    Reader->Signal(SIGKILL);
}

// Chromium renders the page against the running server in both languages: reasons in words (their tokens only
// in tooltips), the clock in the language's form, the tags out above the operations, the virtual reader named.
// A picture is kept.
TEST_F(HttpProcessTest, StatusPageRendersInARealBrowser)
{
    if (!std::filesystem::exists("/usr/bin/chromium"))
        GTEST_SKIP() << "chromium (Debian package chromium) is not installed";
    StartReader();
    StartProgram();
    ReadinessBecomes(200);
    ASSERT_EQ(Operation("issue", R"({"requestId":"browser-1"})").Status, 200);
    StopReader();
    StartReader(false);
    ReadinessBecomes(200);
    ASSERT_EQ(Operation("read", R"({"requestId":"browser-2"})").Status, 409);
    const struct {
        std::string Language, Title, Reader, NoTag, Done, Clock;
    } cases[] = {
        {"en-US", "Hand-tag server status", "virtual reader (for tests, no reader hardware), present, ready",
         "no tag on the reader, or a tag of another system", "done", "Updated [0-9]{1,2}:[0-9]{2}:[0-9]{2} [AP]M<"},
        {"zh-CN", "手牌接口服务器状态", "虚拟读卡器（测试用，不是读卡器硬件），已连接，就绪",
         "读卡器上没有手牌，或手牌不属于本系统", "成功", "更新于 [0-9]{2}:[0-9]{2}:[0-9]{2}<"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        const testsupport::TProgramRun run = Browse(c.Language, "--dump-dom");
        ASSERT_EQ(run.ExitCode, 0) << run.Errors;
        const std::string& dom = run.Output;
        EXPECT_NE(dom.find("<h1 id=\"title\">" + c.Title + "</h1>"), std::string::npos) << dom;
        EXPECT_NE(dom.find("<dd class=\"warn\">" + c.Reader + "</dd>"), std::string::npos) << dom;
        EXPECT_TRUE(std::regex_search(dom, std::regex(c.Clock))) << dom;
        // The last reason, the day's count and the last operation: words, the token in the tooltip.
        EXPECT_NE(dom.find("<dd title=\"no-tag\">" + c.NoTag + "</dd>"), std::string::npos) << dom;
        EXPECT_NE(dom.find("<td title=\"no-tag\">" + c.NoTag + "</td>"), std::string::npos) << dom;
        EXPECT_NE(dom.find("<td title=\"ok\">" + c.Done + "</td>"), std::string::npos) << dom;
        EXPECT_EQ(dom.find(">no-tag<"), std::string::npos) << dom;
        const std::size_t tags = dom.find("<div id=\"tags\">"), recent = dom.find("<div id=\"recent\">");
        ASSERT_NE(tags, std::string::npos);
        EXPECT_LT(tags, recent) << "the tags out come first";
        EXPECT_LT(dom.find(CardNumber, tags), recent) << "the tag is not among the tags out";
        EXPECT_NE(dom.find(CardNumber, recent), std::string::npos) << "the issue is not among the operations";
    }

    const std::string picture = std::filesystem::current_path() / "status-page.png";
    const testsupport::TProgramRun shot = Browse("zh-CN", "--screenshot=" + picture);
    EXPECT_TRUE(std::filesystem::exists(picture)) << shot.Errors;
    StopProgram();
}

// Every reader of the register knows an operation as soon as it is answered: the command line (from the journal
// while the server has not stored the row yet) and the endpoint (from what waits in its memory), read at once.
TEST_F(HttpProcessTest, AnAnsweredOperationIsInEveryReadOfTheRegisterAtOnce)
{
    StartReader();
    StartProgram();
    const auto listing = [this](const Strings& arguments) {
        Strings all = arguments;
        all.insert(all.end(), {"--csv", "--data-dir", Dir.Dir()});
        const auto run = testsupport::RunProgram(KX720HAND_EXECUTABLE, all, {"LANG=C.UTF-8"}, Dir.Dir());
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
        return run.Output;
    };
    const auto register_ = [this](const std::string& query) {
        return json::parse(testsupport::HttpGet(HttpPort, "/v1/register" + query).Body);
    };
    const std::string issued = testsupport::Exchange(
        PmsPort, std::string("<Request type=\"IssueHand\"><RequestID>pms-1</RequestID></Request>") + '\0');
    ASSERT_NE(issued.find("<ResultCode>200</ResultCode>"), std::string::npos) << issued;
    EXPECT_NE(listing({"--tags-out"}).find("\r\n" + std::string(CardNumber) + ","), std::string::npos);
    EXPECT_NE(listing({"--register"}).find(",IssueHand," + std::string(CardNumber) + ",succeeded,ok,pms-1\r\n"),
              std::string::npos);
    const json status = json::parse(testsupport::HttpGet(HttpPort, "/v1/status").Body);
    ASSERT_EQ(status["tagsOut"].size(), 1u) << status.dump();
    EXPECT_EQ(status["tagsOut"][0]["handNo"], CardNumber);
    EXPECT_EQ(status["tagsOutCount"], 1);
    EXPECT_EQ(register_("?out=1")["tagsOut"].size(), 1u);

    EXPECT_EQ(Operation("erase", R"({"requestId":"http-2"})").Status, 200);
    EXPECT_EQ(listing({"--tags-out"}).find(CardNumber), std::string::npos);
    EXPECT_EQ(register_("?out=1")["tagsOut"].size(), 0u);
    const json rows = register_("")["rows"];
    ASSERT_EQ(rows.size(), 2u) << rows.dump();
    EXPECT_EQ(rows[1]["operation"], "EraseHand");
    EXPECT_EQ(rows[1]["requestId"], "http-2");

    // Killed right after an answer: the row waits in the journal alone, and the command line still lists it.
    const std::string again = testsupport::Exchange(
        PmsPort, std::string("<Request type=\"IssueHand\"><RequestID>pms-3</RequestID></Request>") + '\0');
    ASSERT_NE(again.find("<ResultCode>200</ResultCode>"), std::string::npos) << again;
    Program->Signal(SIGKILL);
    Program->WaitForExit();
    const std::string afterKill = listing({"--register"});
    EXPECT_NE(afterKill.find(",IssueHand," + std::string(CardNumber) + ",succeeded,ok,pms-3\r\n"), std::string::npos)
        << afterKill;
    EXPECT_NE(listing({"--tags-out"}).find("\r\n" + std::string(CardNumber) + ","), std::string::npos);
}

// A register of more tags out than the status lists: the page shows the 100 out longest and says how many more.
TEST_F(HttpProcessTest, TheStatusPageSaysHowManyTagsOutItLeavesOut)
{
    if (!std::filesystem::exists("/usr/bin/chromium"))
        GTEST_SKIP() << "chromium (Debian package chromium) is not installed";
    std::vector<THandRegisterEntry> issues;
    for (int i = 0; i < 103; ++i) {
        char key[40], handNo[9];
        std::snprintf(key, sizeof key, "%016x-0000000%c", 0x5f000000 + i, 'a');
        std::snprintf(handNo, sizeof handNo, "%08X", i);
        issues.push_back({key, {"2024-03-05 10:00:00", "desk-1", "10.0.0.5", "IssueHand", handNo, true, "ok", ""}});
    }
    THandRegisterTable table(TRecordStore::ConnectionFor("", Dir.Dir()));
    ASSERT_TRUE(table.Open());
    table.Insert(issues);
    StartProgram();
    const json status = json::parse(testsupport::HttpGet(HttpPort, "/v1/status").Body);
    EXPECT_EQ(status["tagsOut"].size(), 100u);
    EXPECT_EQ(status["tagsOutCount"], 103);
    const std::string english = Browse("en-US", "--dump-dom").Output;
    EXPECT_NE(english.find("<p>3 more not listed</p></div>"), std::string::npos) << english;
    EXPECT_NE(Browse("zh-CN", "--dump-dom").Output.find("<p>另有 3 个未列出</p></div>"), std::string::npos);
    StopProgram();
}

}  // namespace
