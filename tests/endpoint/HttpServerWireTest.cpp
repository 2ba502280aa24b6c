// The endpoint at the wire on loopback: the real server with the routes on fakes. Status codes and bodies,
// the token from this machine and from another peer, the peer list, another host's name, the limits and who
// gives way at them, the idle time and the request deadline, the body cap, and the metrics as promtool reads
// them.
#include "server/HttpServerUnit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "endpoint/HttpRouterUnit.h"
#include "tests/endpoint/HttpFakes.h"
#include "tests/support/HttpClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using testsupport::HttpExchange;
using testsupport::THttpAnswer;
using testsupport::THttpAsk;

class HttpServerWireTest : public ::testing::Test {
protected:
    void Start(THttpListen listen = {})
    {
        Router = std::make_unique<THttpRouter>(Fakes.Services(), httptest::Token, AllowedHosts);
        Server = std::make_unique<THttpServer>([this](const THttpRequest& request) { return Router->Handle(request); },
                                               [this](THttpClosing why, const std::string& peer) {
                                                   if (why == THttpClosing::NotAllowed)
                                                       Refused.push_back(peer);
                                               });
        Server->Start(listen);
        Port = Server->LocalPort();
    }

    // If the server closes the connection without a reply, Raw is "" and Status is 0. Several
    // tests below use that to tell a dropped connection from an HTTP refusal.
    THttpAnswer Ask(THttpAsk ask) { return HttpExchange(Port, ask); }

    httptest::THttpFakes Fakes;
    std::string AllowedHosts;
    // Peers the server turned away at the connection. Refusals for a missing token come from the
    // router and are in Fakes.Refusals instead.
    std::vector<std::string> Refused;
    std::unique_ptr<THttpRouter> Router;
    // Declared after Router, Refused and Fakes and therefore destroyed before them, so the server
    // is gone before the objects its callbacks use. Keep this order when adding members.
    std::unique_ptr<THttpServer> Server;
    uint16_t Port = 0;
};

// Sends the right token unless told not to; token = false leaves the header out altogether.
THttpAsk Post(const std::string& path, const std::string& body = "", bool token = true)
{
    THttpAsk ask;
    ask.Method = "POST";
    ask.Path = path;
    ask.Body = body;
    if (token)
        ask.Headers.push_back({"Authorization", std::string("Bearer ") + httptest::Token});
    return ask;
}

THttpAsk Get(const std::string& path, const std::string& from = "127.0.0.1", const std::string& to = "127.0.0.1")
{
    THttpAsk ask;
    ask.Path = path;
    ask.From = from;
    ask.To = to;
    return ask;
}

TEST_F(HttpServerWireTest, EveryEndpointAnswersItsStatusAndBodyOnTheWire)
{
    Start();
    Fakes.Register.Tags = {{"0A1B2C3D", "2024-03-05 14:07:09", "desk-1", "127.0.0.1"}};
    struct TCase {
        THttpAsk Ask;
        int Status;
        std::string ContentType;
        std::string BodyHolds;
    };
    const std::vector<TCase> cases = {
        {Get("/healthz"), 200, "text/plain; charset=utf-8", "ok\n"},
        {Get("/readyz"), 200, "application/json",
         "{\"reader\":\"usb:1-1\",\"readerMissing\":false,\"readerPresent\":true,\"ready\":true,\"reason\":\"ok\","
         "\"virtual\":false}"},
        {Get("/metrics"), 200, "text/plain; version=0.0.4; charset=utf-8", "# TYPE kx720hand_operations_total counter"},
        {Get("/"), 200, "text/html; charset=utf-8", "<script>"},
        {Get("/v1/status"), 200, "application/json", "\"tagsOut\":[{\"ageSeconds\""},
        {Get("/v1/register?out=1&since=2024-03-05"), 200, "application/json", "\"handNo\":\"0A1B2C3D\""},
        {Get("/v1/register?since=2024-03-05%2014%3A00%3A00"), 200, "application/json", "\"rows\":[]"},
        {Get("/v1/register?since=never"), 400, "application/json", "since must be"},
        {Get("/missing"), 404, "application/json", "no such path"},
        {Post("/v1/hand/read", R"({"requestId":"a-1"})"), 200, "application/json",
         "{\"handNo\":\"0A1B2C3D\",\"ok\":true,\"reason\":\"ok\""},
        {Post("/v1/hand/issue", "{"), 400, "application/json", "{\"error\":\"body is not valid JSON\"}"},
        {Post("/v1/hand/erase", "", false), 401, "application/json", "token required"},
        {Post("/metrics"), 405, "application/json", "use GET"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Ask.Method + " " + c.Ask.Path);
        THttpAnswer answer = Ask(c.Ask);
        EXPECT_EQ(answer.Status, c.Status) << answer.Raw;
        EXPECT_EQ(answer.Headers["content-type"], c.ContentType);
        EXPECT_EQ(answer.Headers["cache-control"], "no-store");
        EXPECT_EQ(answer.Headers["x-content-type-options"], "nosniff");
        EXPECT_NE(answer.Body.find(c.BodyHolds), std::string::npos) << answer.Body;
    }
    ASSERT_EQ(Fakes.Register.Queries.size(), 1u);
    EXPECT_EQ(Fakes.Register.Queries[0].Since, "2024-03-05 14:00:00");  // the query decoded
}

TEST_F(HttpServerWireTest, AnotherPeerNeedsTheTokenForEverythingWhenListeningOnEveryAddress)
{
    THttpListen listen;
    // Listens on all IPv4 addresses, so opening the port to the network must not open the endpoint
    // to peers without a token.
    listen.Address = "0.0.0.0";
    Start(listen);
    struct TCase {
        std::string From, Authorization;
        int Status;
    };
    const std::vector<TCase> cases = {
        {"127.0.0.1", "", 200},
        {"127.0.0.2", "", 401},
        {"127.0.0.2", "Bearer wrong", 401},
        {"127.0.0.2", std::string("Bearer ") + httptest::Token, 200},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.From + " [" + c.Authorization + "]");
        THttpAsk ask = Get("/v1/status", c.From);
        if (!c.Authorization.empty())
            ask.Headers.push_back({"Authorization", c.Authorization});
        EXPECT_EQ(Ask(ask).Status, c.Status);
    }
    // Operations need it from this machine too.
    THttpAsk operation = Post("/v1/hand/read", "", false);
    EXPECT_EQ(Ask(operation).Status, 401);
    operation.From = "127.0.0.2";
    EXPECT_EQ(Ask(operation).Status, 401);
    // Two come from the table, with no token and with a wrong one from 127.0.0.2. The other two
    // are the operations just tried, one from each address.
    ASSERT_EQ(Fakes.Refusals.size(), 4u);
    EXPECT_EQ(Fakes.Refusals[0], "127.0.0.2 | HTTP GET /v1/status 来自 127.0.0.2：缺少或不符的 Token，已拒绝 (401)");
    EXPECT_TRUE(Fakes.Requests.empty());
}

TEST_F(HttpServerWireTest, APeerNotOnTheListIsClosedWithoutAnAnswer)
{
    THttpListen listen;
    listen.Address = "0.0.0.0";
    // The list takes single addresses and networks in prefix form, with a space after the comma
    // allowed. The /32 stands for one address, 127.0.0.5.
    listen.AllowedPeers = "127.0.0.1, 127.0.0.5/32";
    Start(listen);
    // Not even a 401 is sent: an unlisted peer learns nothing about what listens here.
    EXPECT_EQ(Ask(Get("/healthz", "127.0.0.3")).Raw, "");
    EXPECT_EQ(Ask(Get("/healthz", "127.0.0.1")).Status, 200);
    // One entry for one attempt, and the served peer does not appear.
    EXPECT_EQ(Refused, std::vector<std::string>{"127.0.0.3"});
}

TEST_F(HttpServerWireTest, BodiesAboveFourKibibytesAreRefusedWith413)
{
    Start();
    const std::string padded = R"({"requestId":"x","waitSeconds":0)";
    const auto bodyOf = [&padded](std::size_t size) {
        return padded + std::string(size - padded.size() - 1, ' ') + "}";
    };
    EXPECT_EQ(Ask(Post("/v1/hand/read", bodyOf(4096))).Status, 200);
    EXPECT_EQ(Ask(Post("/v1/hand/read", bodyOf(4097))).Status, 413);
    // Without a length announced: cut off while it arrives.
    testsupport::TWireClient client(Port);
    client.Send("POST /v1/hand/read HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nAuthorization: Bearer " +
                std::string(httptest::Token) + "\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (int chunk = 0; chunk < 5; ++chunk)
        client.Send("400\r\n" + std::string(1024, ' ') + "\r\n");
    client.Send("0\r\n\r\n");
    EXPECT_EQ(testsupport::ParseHttpAnswer(client.ReadToEnd()).Status, 413);
    EXPECT_EQ(Fakes.Requests.size(), 1u);
}

// A request that is in is never closed to make room: at a limit only connections still sending theirs give
// way, a newcomer is closed when none does, and another peer is still served.
TEST(HttpServerLimitsTest, ConnectionsWhoseRequestIsInNeverGiveWay)
{
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> holding{0};
    std::mutex lock;
    std::vector<std::string> closings;
    THttpServer server(
        [&](const THttpRequest& request) {
            if (request.Path == "/hold") {
                ++holding;
                released.wait();
            }
            return THttpReply{200, "text/plain", "ok\n", {}};
        },
        [&](THttpClosing why, const std::string& peer) {
            std::lock_guard guard(lock);
            closings.push_back(std::to_string(static_cast<int>(why)) + " " + peer);
        });
    THttpListen listen;
    listen.Address = "0.0.0.0";
    listen.MaxConnectionsPerPeer = 2;
    listen.MaxConnections = 3;
    server.Start(listen);
    const uint16_t port = server.LocalPort();
    testsupport::TWireClient first(port, "127.0.0.1"), second(port, "127.0.0.1");
    for (testsupport::TWireClient* client : {&first, &second})
        client->Send("GET /hold HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::WireTimeoutSeconds);
    while (holding < 2 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(holding, 2);
    EXPECT_EQ(HttpExchange(port, Get("/healthz", "127.0.0.1")).Raw, "");  // the peer's two places hold requests
    testsupport::TWireClient slow(port, "127.0.0.6");
    slow.Send("GET /healthz HTTP/1.1\r\n");
    // Three open in all: the one still sending its head gives way.
    EXPECT_EQ(HttpExchange(port, Get("/healthz", "127.0.0.7")).Status, 200);
    EXPECT_EQ(slow.ReadToEnd(), "");
    release.set_value();
    EXPECT_EQ(testsupport::ParseHttpAnswer(first.ReadToEnd()).Status, 200);
    EXPECT_EQ(testsupport::ParseHttpAnswer(second.ReadToEnd()).Status, 200);
    server.Stop();
    const std::vector<std::string> expected = {std::to_string(static_cast<int>(THttpClosing::NoRoom)) + " 127.0.0.1",
                                               std::to_string(static_cast<int>(THttpClosing::GaveWay)) + " 127.0.0.6"};
    EXPECT_EQ(closings, expected);
}

// The deadline runs from the accept: a head that keeps coming, a line at a time, is cut all the same.
TEST_F(HttpServerWireTest, AHeadThatKeepsTricklingIsClosedAtTheDeadline)
{
    THttpListen listen;
    listen.RequestDeadline = std::chrono::milliseconds(300);
    listen.IdleTimeout = std::chrono::seconds(120);  // beyond the wire's guard: only the deadline can close in time
    Start(listen);
    testsupport::TWireClient client(Port);
    client.Send("GET /healthz HTTP/1.1\r\nHost: localhost\r\n");
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::WireTimeoutSeconds);
    bool open = true;
    while (open && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // well within the idle time of 30 s
        try {
            open = client.Open();
            if (open)
                client.Send("X-Line: more\r\n");
        } catch (const std::system_error&) {
            open = false;  // shut down between the look and the line
        }
    }
    EXPECT_FALSE(open);
    // A request that is in on time is served, and a kept connection meets the deadline again for its next one.
    testsupport::TWireClient kept(Port);
    kept.Send("GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(kept.ReadExactly(17), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(kept.ReadToEnd().find("HTTP/1.1"), std::string::npos);  // closed after the answer, no second one
}

TEST_F(HttpServerWireTest, ASilentConnectionIsClosedAfterTheIdleTime)
{
    THttpListen listen;
    // The library's shortest idle time, 1 s: a part of a second must count whole, not as 0 (never).
    listen.IdleTimeout = std::chrono::milliseconds(1);
    Start(listen);
    testsupport::TWireClient client(Port);
    client.Send("GET /healthz HTTP/1.1\r\nHost: localhost\r\n");
    // Closed without an answer; ReadToEnd's own guard (30 s) ends the test if it never is.
    EXPECT_EQ(client.ReadToEnd(), "");
}

TEST_F(HttpServerWireTest, APortThatIsTakenIsNamedWithTheReason)
{
    // Holds a port for the length of the test, so that listening on it is sure to fail.
    testsupport::TPortBlocker blocker;
    THttpListen listen;
    listen.Address = "0.0.0.0";
    listen.Port = blocker.Port();
    try {
        Start(listen);
        // Reached only if Start did not throw. FAIL records the failure and leaves the test.
        FAIL() << "listened on a taken port";
    } catch (const std::runtime_error& error) {
        // Compared in full: the message has to name the address, the port and the system's reason,
        // which is what an operator needs to find the other program.
        EXPECT_EQ(std::string(error.what()), "cannot listen for HTTP on 0.0.0.0 port " +
                                                 std::to_string(blocker.Port()) + ": Address already in use");
    }
    // Ports end at 65535. Cut down to 16 bits, 70000 would become 4464 and could be listened on,
    // so the start has to fail instead.
    listen.Port = 70000;
    EXPECT_THROW(Start(listen), std::runtime_error);
}

TEST_F(HttpServerWireTest, MetricsAfterKnownOperationsPassPromtool)
{
    Start();
    Fakes.Next = {false, "", THandReason::NoTag, 0};
    Ask(Post("/v1/hand/read"));
    Fakes.Next = {true, "0A1B2C3D", THandReason::Ok, 0};
    Ask(Post("/v1/hand/issue"));
    Ask(Post("/v1/hand/issue"));
    const THttpAnswer metrics = Ask(Get("/metrics"));
    // The counts are checked before promtool is looked for, so they are tested on machines without
    // it too.
    EXPECT_NE(metrics.Body.find("kx720hand_operations_total{operation=\"issue\",reason=\"ok\"} 2\n"),
              std::string::npos);
    EXPECT_NE(metrics.Body.find("kx720hand_operations_total{operation=\"read\",reason=\"no-tag\"} 1\n"),
              std::string::npos);
    testsupport::TTempDir dir;
    const std::string file = dir.File("metrics.txt");
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete before promtool reads it.
    std::ofstream(file, std::ios::binary) << metrics.Body;
    const std::string command = "promtool check metrics < " + file + " > " + dir.File("out.txt") + " 2>&1";
    if (std::system("command -v promtool > /dev/null") != 0)
        GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    // Both output streams go to out.txt, which is read back below so that a failure shows what
    // promtool said.
    const int status = std::system(command.c_str());
    std::ifstream out(dir.File("out.txt"));
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string said((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "");  // not even a lint remark
}

// A page of another site whose name was made to resolve to this machine (DNS rebinding) names that site in Host.
TEST_F(HttpServerWireTest, ARequestNamingAnotherHostIsMisdirected)
{
    Start();
    for (const std::string path : {"/v1/status", "/v1/register", "/"}) {
        SCOPED_TRACE(path);
        THttpAsk ask = Get(path);
        ask.Host = "evil.example:" + std::to_string(Port);
        const THttpAnswer answer = Ask(ask);
        EXPECT_EQ(answer.Status, 421) << answer.Raw;
        EXPECT_EQ(answer.Body.find("tagsOut"), std::string::npos);
    }
}

// Slow heads (one header line now and then) from one address, 127.0.0.1 among them, hold at most that
// address's share: its own newcomer and every other address still get in.
TEST_F(HttpServerWireTest, SlowHeadsLockNoClientOut)
{
    THttpListen listen;
    listen.Address = "0.0.0.0";
    Start(listen);
    std::vector<std::unique_ptr<testsupport::TWireClient>> slow;
    for (const std::string from : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"})
        for (unsigned i = 0; i < listen.MaxConnectionsPerPeer; ++i) {
            slow.push_back(std::make_unique<testsupport::TWireClient>(Port, from));
            slow.back()->Send("GET /healthz HTTP/1.1\r\n");
        }
    for (const std::string from : {"127.0.0.1", "127.0.0.5", "127.0.0.2"}) {
        SCOPED_TRACE(from);
        THttpAsk ask = Get("/healthz", from);
        ask.Headers.push_back({"Authorization", std::string("Bearer ") + httptest::Token});
        EXPECT_EQ(Ask(ask).Status, 200);
    }
}

TEST_F(HttpServerWireTest, AnIPv6LoopbackPeerIsThisMachine)
{
    THttpListen listen;
    listen.Address = "::";
    Start(listen);
    EXPECT_EQ(Ask(Get("/v1/status", "::1", "::1")).Status, 200);
    EXPECT_EQ(Ask(Get("/v1/status", "127.0.0.1", "127.0.0.1")).Status, 200);  // IPv4 through "::", IPv4 form
    EXPECT_EQ(Ask(Get("/v1/status", "127.0.0.2", "127.0.0.1")).Status, 401);
}

}  // namespace
