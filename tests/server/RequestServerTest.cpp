// The server alone, with handlers that answer "echo:" + request: framing, connection lifetime,
// threads and shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/RequestServerUnit.h"
#include "tests/support/WireClient.h"

namespace {

using namespace std::string_literals;
using testsupport::TWireClient;

// An upper bound for waits that should end at once; reaching it means something hangs, so it is no
// expected duration.
constexpr auto Guard = std::chrono::seconds(testsupport::WireTimeoutSeconds);

// Handler and diagnostic callback run outside the test's own flow, so both take FLock before
// touching the two vectors. Tests hand Start their own handler when they need to hold, fail or
// keep a connection.
class RequestServerTest : public testing::Test {
protected:
    // Records every request, answers it and closes the connection.
    bool Handle(TPeerConnection& peer, const std::string& request)
    {
        {
            // The inner scope ends before the answer is written: the lock isn't held during the
            // send, and a client that has read its answer finds its request in RecordedRequests.
            std::lock_guard guard(FLock);
            Requests.push_back(request);
        }
        peer.WriteBytes("echo:" + request + "\0"s);
        return false;
    }

    void Start(TRequestServer::TRequestHandler handler = {},
               std::chrono::milliseconds stopGracePeriod = TRequestServer::DefaultStopGracePeriod)
    {
        // An empty std::function selects Handle, so a plain Start() gives a recording echo server
        // that closes after one request.
        if (!handler)
            handler = [this](TPeerConnection& peer, const std::string& request) { return Handle(peer, request); };
        Server = std::make_unique<TRequestServer>(
            handler,
            [this](const std::string& text) {
                std::lock_guard guard(FLock);
                Diagnostics.push_back(text);
                DiagnosticArrived.notify_all();
            },
            stopGracePeriod);
        // Port 0 lets the system pick a free port, so tests can't collide on a fixed one;
        // LocalPort then tells which it was.
        Server->Activate(0);
        ASSERT_NE(Server->LocalPort(), 0);
    }

    // Returns a copy made under the lock, so the caller can compare it while handlers may still
    // append.
    std::vector<std::string> RecordedRequests()
    {
        std::lock_guard guard(FLock);
        return Requests;
    }

    std::unique_ptr<TRequestServer> Server;
    std::vector<std::string> Requests;
    std::vector<std::string> Diagnostics;
    std::condition_variable DiagnosticArrived;
    std::mutex FLock;
};

TEST_F(RequestServerTest, AssemblesRequestSplitOverSegments)
{
    Start();
    TWireClient client(Server->LocalPort());
    client.Send("<Request ");
    client.Send("type=\"Read");
    client.Send("Hand\"/>");
    // The s suffix keeps the zero byte: a plain "\0" would convert to an empty string and the
    // request would never end.
    client.Send("\0"s);
    EXPECT_EQ(client.ReadToEnd(), "echo:<Request type=\"ReadHand\"/>\0"s);
}

TEST_F(RequestServerTest, SecondRequestOnSameConnectionIsDiscarded)
{
    Start();
    // Both requests go out in one send. Handle returns false after "first", so the connection
    // closes although "second" is already complete.
    EXPECT_EQ(testsupport::Exchange(Server->LocalPort(), "first\0second\0"s), "echo:first\0"s);
    EXPECT_EQ(RecordedRequests(), std::vector<std::string>{"first"});
}

TEST_F(RequestServerTest, KeptConnectionReadsNextRequestFromBytesAfterZero)
{
    Start([](TPeerConnection& peer, const std::string& request) {
        peer.WriteBytes("echo:" + request + "\0"s);
        // True keeps the connection for a next request; only "third" ends it, which lets the last
        // ReadToEnd finish.
        return request != "third";
    });
    TWireClient client(Server->LocalPort());
    // Cuts the second request in the middle, so "sec" has to be kept after "first" is handled and
    // joined with "ond".
    client.Send("first\0sec"s);
    client.Send("ond\0"s);
    // 23 is 11 bytes for "echo:first" with its zero and 12 for "echo:second" with its zero. An
    // exact count is needed because the connection stays open here and has no end to read to.
    EXPECT_EQ(client.ReadExactly(23), "echo:first\0echo:second\0"s);
    client.Send("third\0"s);
    EXPECT_EQ(client.ReadToEnd(), "echo:third\0"s);
}

TEST_F(RequestServerTest, AcceptsExactlyMaximumLengthAndClosesSilentlyBeyondIt)
{
    Start();
    // The limit counts the request without its zero byte: MaxRequestBytes of 'x' plus the zero is
    // answered, one 'y' more is not.
    const std::string longest(TRequestServer::MaxRequestBytes, 'x');
    EXPECT_EQ(testsupport::Exchange(Server->LocalPort(), longest + "\0"s), "echo:" + longest + "\0"s);
    EXPECT_EQ(testsupport::Exchange(Server->LocalPort(), longest + "y\0"s), "");
    // The overlong request is missing here, so it was dropped before the handler and not merely
    // left unanswered.
    EXPECT_EQ(RecordedRequests(), std::vector<std::string>{longest});
}

TEST_F(RequestServerTest, IllFormedUtf8ReachesHandlerAsItCame)
{
    Start();
    // C3 opens a two-byte sequence, but 28 is no continuation byte. The echo must hold the same
    // bytes, neither rejected nor replaced.
    EXPECT_EQ(testsupport::Exchange(Server->LocalPort(), "<a n=\"\xC3\x28\"/>\0"s), "echo:<a n=\"\xC3\x28\"/>\0"s);
}

TEST_F(RequestServerTest, FourByteCharacterPassesUnchanged)
{
    Start();
    const std::string request = "<a n=\"\xF0\x9F\x98\x80\xF0\xA0\x80\x80\"/>";
    EXPECT_EQ(testsupport::Exchange(Server->LocalPort(), request + "\0"s), "echo:" + request + "\0"s);
}

TEST_F(RequestServerTest, PeerLeavingBeforeZeroByteReachesNoHandler)
{
    Start();
    {
        TWireClient silent(Server->LocalPort());
    }
    {
        TWireClient partial(Server->LocalPort());
        // The XML is complete, yet without the zero byte it is not a request: the framing goes by
        // that byte and not by the content.
        partial.Send("<Request type=\"ReadHand\"/>");
    }
    EXPECT_EQ(testsupport::Exchange(Server->LocalPort(), "next\0"s), "echo:next\0"s);
    EXPECT_EQ(RecordedRequests(), std::vector<std::string>{"next"});
}

TEST_F(RequestServerTest, HandlerErrorClosesOnlyItsConnection)
{
    Start([](TPeerConnection& peer, const std::string& request) -> bool {
        if (request == "bad")
            throw std::runtime_error("unparseable");
        peer.WriteBytes("ok\0"s);
        return false;
    });
    // The empty answer shows the connection closed without a reply; the next exchange shows that
    // the exception did not end the server.
    EXPECT_EQ(testsupport::Exchange(Server->LocalPort(), "bad\0"s), "");
    EXPECT_EQ(testsupport::Exchange(Server->LocalPort(), "good\0"s), "ok\0"s);
}

TEST_F(RequestServerTest, ServesTenConnectionsAtOnceEachOnItsOwnThread)
{
    constexpr int connectionCount = 10;
    std::mutex lock;
    std::condition_variable allInside;
    int inside = 0;
    // Every handler waits until all ten are inside at the same time.
    Start([&](TPeerConnection& peer, const std::string& request) {
        std::unique_lock guard(lock);
        ++inside;
        allInside.notify_all();
        // Waiting releases the lock, which lets the other handlers in to count themselves. If the
        // server ran handlers one after another, inside would stay below ten, the wait would run
        // out and the client would get an empty answer.
        if (!allInside.wait_for(guard, Guard, [&] { return inside == connectionCount; }))
            return false;
        // Unlocked before the write, so that no handler holds up the others while sending.
        guard.unlock();
        peer.WriteBytes("echo:" + request + "\0"s);
        return false;
    });
    std::vector<std::future<std::string>> answers;
    // Each client needs its own thread because Exchange blocks until the answer is in, and no
    // answer comes before all ten requests are inside.
    for (int i = 0; i < connectionCount; ++i)
        answers.push_back(std::async(std::launch::async, [this, i] {
            return testsupport::Exchange(Server->LocalPort(), std::to_string(i) + "\0"s);
        }));
    for (int i = 0; i < connectionCount; ++i)
        EXPECT_EQ(answers[i].get(), "echo:" + std::to_string(i) + "\0"s);
}

TEST_F(RequestServerTest, StopClosesOpenConnectionsAndFreesPort)
{
    Start();
    const uint16_t port = Server->LocalPort();
    TWireClient idle(port);
    TWireClient partial(port);
    partial.Send("<Request");
    // A served request proves the listener is up; the idle connections are accepted by then.
    EXPECT_EQ(testsupport::Exchange(port, "x\0"s), "echo:x\0"s);
    Server->Deactivate();
    EXPECT_FALSE(Server->Active());
    EXPECT_EQ(idle.ReadToEnd(), "");
    EXPECT_EQ(partial.ReadToEnd(), "");
    EXPECT_TRUE(testsupport::PortIsFree(port));
    // Connections that were still waiting for a request are closed without a diagnostic; only a
    // handler that outlasts the grace period is reported.
    EXPECT_TRUE(Diagnostics.empty());
}

TEST_F(RequestServerTest, CanListenAgainAfterStop)
{
    Start();
    const uint16_t port = Server->LocalPort();
    Server->Deactivate();
    // The same server object is activated a second time, on the very port it has just given up.
    Server->Activate(port);
    EXPECT_EQ(testsupport::Exchange(port, "again\0"s), "echo:again\0"s);
}

TEST_F(RequestServerTest, StopLetsARunningHandlerAnswerAndClosesReadingConnectionsAtOnce)
{
    // A promise can be set only once, so this handler may run for one request only; a second call
    // would throw.
    std::promise<void> handlerEntered, releaseHandler;
    std::shared_future<void> release = releaseHandler.get_future().share();
    Start([&](TPeerConnection& peer, const std::string& request) {
        handlerEntered.set_value();
        release.wait();  // a device call still running when the stop begins
        peer.WriteBytes("echo:" + request + "\0"s);
        return true;  // asks for the next request, but the stop closes the connection instead
    });
    TWireClient idle(Server->LocalPort());
    TWireClient busy(Server->LocalPort());
    busy.Send("slow\0"s);
    // The stop must not begin before the handler runs, or it could find this connection still
    // reading and close it unanswered.
    handlerEntered.get_future().wait();

    // Deactivate blocks until the handler is done, and the handler waits for this test, so the
    // stop needs a thread of its own.
    auto stopped = std::async(std::launch::async, [this] { Server->Deactivate(); });
    EXPECT_EQ(idle.ReadToEnd(), "");  // closed while the handler is still held
    releaseHandler.set_value();
    EXPECT_EQ(busy.ReadToEnd(), "echo:slow\0"s);
    stopped.get();
    EXPECT_TRUE(Diagnostics.empty());
}

TEST_F(RequestServerTest, StopWaitsForHandlerStillRunningAfterGracePeriod)
{
    std::promise<void> handlerEntered, releaseHandler;
    std::shared_future<void> release = releaseHandler.get_future().share();
    // Atomic because the handler sets it while the test reads it from another thread.
    std::atomic<bool> handlerDone{false};
    // A short grace period: the handler is held until the diagnostic is seen, so it outlasts any period.
    Start(
        [&](TPeerConnection&, const std::string&) {
            handlerEntered.set_value();
            release.wait();  // a device call that outlasts the shutdown's grace period
            handlerDone = true;
            return false;
        },
        std::chrono::milliseconds(10));
    TWireClient client(Server->LocalPort());
    client.Send("slow\0"s);
    handlerEntered.get_future().wait();

    auto stopped = std::async(std::launch::async, [this] { Server->Deactivate(); });
    {
        std::unique_lock guard(FLock);
        // The predicate also covers a diagnostic that arrived before the wait began, whose
        // notification would otherwise be missed.
        ASSERT_TRUE(DiagnosticArrived.wait_for(guard, 2 * Guard, [this] { return !Diagnostics.empty(); }));
        EXPECT_EQ(Diagnostics[0], "接口监听服务器停止时仍有 1 个连接在处理请求，等待其结束");
    }
    // A zero wait only polls: timeout means that Deactivate has not returned, although the grace
    // period is over and reported.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_FALSE(handlerDone);
    releaseHandler.set_value();
    stopped.get();
    // Holds only if Deactivate returned after the handler had finished, since the flag is the last
    // thing the handler sets.
    EXPECT_TRUE(handlerDone);
}

}  // namespace
