// The request server's guard of its port, at the wire with 127.0.0.x and ::1 as distinct peers: who
// may connect, where it listens, the time limit of a request, and the connection limits under a flood.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "admin/IniFileUnit.h"
#include "admin/ServerOptionUnit.h"
#include "server/RequestServerUnit.h"
#include "interface/ReaderTurnUnit.h"
#include "tests/support/FileText.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using namespace std::string_literals;
using testsupport::TWireClient;
using Peers = std::vector<std::string>;

// Threads of this process now.
std::size_t ThreadCount()
{
    std::size_t count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    while (const dirent* entry = ::readdir(tasks))
        count += entry->d_name[0] != '.';
    ::closedir(tasks);
    return count;
}

// The loopback address of the peer's family.
std::string ServerAddressFor(const std::string& peer)
{
    return peer.find(':') != std::string::npos ? "::1" : "127.0.0.1";
}

TServerOption Edge(const std::string& listenAddress, const std::string& allowedPeers)
{
    TServerOption edge;
    edge.ListenAddress = listenAddress;
    edge.AllowedPeers = allowedPeers;
    return edge;
}

class RequestServerEdgeTest : public testing::Test {
protected:
    // Stopped before the diagnostics it writes to go.
    ~RequestServerEdgeTest() override
    {
        if (Server)
            Server->Deactivate();
    }

    void Start(const TServerOption& edge, TRequestServer::TRequestHandler handler = {},
               std::optional<std::chrono::milliseconds> requestTimeout = std::nullopt)
    {
        if (!handler)
            handler = [](TPeerConnection& peer, const std::string& request) {
                peer.WriteBytes("echo:" + request + "\0"s);
                return false;
            };
        Diagnostics.clear();
        Server = std::make_unique<TRequestServer>(handler, [this](const std::string& text) {
            std::lock_guard guard(FLock);
            Diagnostics.push_back(text);
        });
        Server->Activate(0, edge, requestTimeout);
        Port = Server->LocalPort();
    }

    // After the server has stopped, so every waiting count has been written.
    std::vector<std::string> DiagnosticsAfterStop()
    {
        Server->Deactivate();
        std::lock_guard guard(FLock);
        return Diagnostics;
    }

    std::unique_ptr<TRequestServer> Server;
    uint16_t Port = 0;

private:
    std::mutex FLock;
    std::vector<std::string> Diagnostics;
};

struct TAllowedPeersCase {
    std::string AllowedPeers;
    std::string ListenAddress;
    Peers Admitted;
    Peers Refused;
};

TEST_F(RequestServerEdgeTest, AllowedPeersAdmitListedAddressesAndPrefixesOnly)
{
    const std::vector<TAllowedPeersCase> cases = {
        {"", "", {"127.0.0.1", "127.0.0.7"}, {}},
        {"127.0.0.2", "", {"127.0.0.2"}, {"127.0.0.1", "127.0.0.3"}},
        {"127.0.0.0/30", "", {"127.0.0.1", "127.0.0.3"}, {"127.0.0.4"}},
        {"127.0.0.9/32, 127.0.0.16/28", "", {"127.0.0.9", "127.0.0.31"}, {"127.0.0.8", "127.0.0.32"}},
        {"::1", "::", {"::1"}, {"127.0.0.1"}},
        {"10.0.0.0/8 ::1/128", "::1", {"::1"}, {}},
        // An IPv4 peer reaches a "::" listener as ::ffff:127.0.0.2 and is judged by its IPv4 form.
        {"127.0.0.2", "::", {"127.0.0.2"}, {"127.0.0.3", "::1"}},
        {"::ffff:127.0.0.0/126", "", {"127.0.0.3"}, {"127.0.0.4"}},
        // Entries that are no address or prefix admit nobody, also when nothing else is listed.
        {"127.0.0.300 localhost,127.0.0.2/33 127.0.0.5", "", {"127.0.0.5"}, {"127.0.0.1", "127.0.0.2"}},
        {"127.0.0.300", "", {}, {"127.0.0.1"}},
    };
    for (const TAllowedPeersCase& test : cases) {
        SCOPED_TRACE("AllowedPeers=" + test.AllowedPeers + " ListenAddress=" + test.ListenAddress);
        Start(Edge(test.ListenAddress, test.AllowedPeers));
        for (const std::string& peer : test.Admitted)
            EXPECT_EQ(testsupport::Exchange(Port, "x\0"s, peer, ServerAddressFor(peer)), "echo:x\0"s) << peer;
        std::vector<std::string> expected;
        for (const std::string& peer : test.Refused) {
            // Closed before anything is read: nothing is sent, so the close is the server's.
            TWireClient refused(Port, peer, ServerAddressFor(peer));
            EXPECT_EQ(refused.ReadToEnd(), "") << peer;
            expected.push_back("拒绝 " + peer + " 的连接：不在 AllowedPeers 中，共 1 次");
        }
        std::vector<std::string> diagnostics = DiagnosticsAfterStop();
        std::sort(diagnostics.begin(), diagnostics.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(diagnostics, expected);
    }
}

TEST_F(RequestServerEdgeTest, RefusalsOfOnePeerAreLoggedOnceWithTheirCount)
{
    Start(Edge("", "127.0.0.2"));
    for (int i = 0; i < 5; ++i) {
        TWireClient refused(Port, "127.0.0.3");
        EXPECT_EQ(refused.ReadToEnd(), "");
    }
    EXPECT_EQ(DiagnosticsAfterStop(),
              (std::vector<std::string>{"拒绝 127.0.0.3 的连接：不在 AllowedPeers 中，共 1 次",
                                        "拒绝 127.0.0.3 的连接：不在 AllowedPeers 中，共 4 次"}));
}

struct TListenCase {
    std::string ListenAddress;
    Peers Reachable;    // server addresses a client reaches it on
    Peers Unreachable;  // connect refused
};

TEST_F(RequestServerEdgeTest, ListenAddressChoosesWhereConnectionsAreAccepted)
{
    const std::vector<TListenCase> cases = {
        {"", {"127.0.0.1", "127.0.0.2"}, {"::1"}},
        {"127.0.0.1", {"127.0.0.1"}, {"127.0.0.2", "::1"}},
        {"::", {"127.0.0.1", "127.0.0.2", "::1"}, {}},
        {"::1", {"::1"}, {"127.0.0.1"}},
    };
    for (const TListenCase& test : cases) {
        SCOPED_TRACE("ListenAddress=" + test.ListenAddress);
        Start(Edge(test.ListenAddress, ""));
        for (const std::string& address : test.Reachable)
            EXPECT_EQ(testsupport::Exchange(Port, "x\0"s, "", address), "echo:x\0"s) << address;
        for (const std::string& address : test.Unreachable)
            EXPECT_THROW(TWireClient(Port, "", address), std::system_error) << address;
        Server->Deactivate();
    }
}

TEST_F(RequestServerEdgeTest, ListenAddressThatIsNoNumericAddressCannotBeListenedOn)
{
    TRequestServer server([](TPeerConnection&, const std::string&) { return false; }, {});
    try {
        server.Activate(0, Edge("localhost", ""));
        FAIL() << "listened on a host name";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "无法在localhost 端口 0 上监听: 不是数字形式的 IPv4 或 IPv6 地址");
    }
    EXPECT_FALSE(server.Active());
}

TEST_F(RequestServerEdgeTest, ListenAddressThatCannotBeListenedOnListensOnLoopbackOnly)
{
    for (const std::string value :
         {"localhost", "127.0.0.1 ; loopback only", "[::1]", "127.0.0.1:8886", "127.1", "0.0.0.0.0"}) {
        SCOPED_TRACE("ListenAddress=" + value);
        const testsupport::TTempDir dir;
        testsupport::WriteFile(dir.File("Option.ini"), "[Server]\nListenAddress=" + value + "\n");
        const TIniFile ini(dir.File("Option.ini"));
        TServerOption edge;
        edge.Load(ini);
        EXPECT_EQ(ini.Warnings().size(), 1u);
        Start(edge);
        EXPECT_EQ(testsupport::Exchange(Port, "x\0"s, "", "127.0.0.1"), "echo:x\0"s);
        for (const std::string address : {"127.0.0.2", "::1"})
            EXPECT_THROW(TWireClient(Port, "", address), std::system_error) << address;
        Server->Deactivate();
    }
}

TEST_F(RequestServerEdgeTest, FloodOfIdleConnectionsClosesTheOldestAndThePmsIsServed)
{
    constexpr int floodPerPeer = 200;
    const std::size_t threadsBefore = ThreadCount();
    const TServerOption edge;  // the defaults: 64 in all, 16 per peer
    Start(edge);
    std::vector<std::unique_ptr<TWireClient>> other, own;
    for (int i = 0; i < floodPerPeer; ++i)
        other.push_back(std::make_unique<TWireClient>(Port, "127.0.0.2"));
    for (int i = 0; i < floodPerPeer; ++i)
        own.push_back(std::make_unique<TWireClient>(Port, "127.0.0.1"));
    // The PMS on the flood's own address sends at once and is answered.
    EXPECT_EQ(testsupport::Exchange(Port, "<Request type=\"ReadHand\"/>\0"s, "127.0.0.1"),
              "echo:<Request type=\"ReadHand\"/>\0"s);
    // Accept thread, deadline thread and one thread per open connection at most.
    EXPECT_LE(ThreadCount(), threadsBefore + 2 + static_cast<std::size_t>(edge.MaxConnections));

    // Connections are accepted in order, so by the answer every earlier one has been dealt with: each
    // peer keeps its newest 16, the PMS's own address one fewer for the PMS's connection.
    const auto expectNewestOpen = [](std::vector<std::unique_ptr<TWireClient>>& clients, std::size_t open) {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (i < clients.size() - open)
                EXPECT_EQ(clients[i]->ReadToEnd(), "") << i;
            else
                EXPECT_TRUE(clients[i]->Open()) << i;
        }
    };
    expectNewestOpen(other, 16);
    expectNewestOpen(own, 15);
    // Each peer's first eviction at once, the rest counted into one entry at the stop.
    std::vector<std::string> diagnostics = DiagnosticsAfterStop();
    std::sort(diagnostics.begin(), diagnostics.end());
    const auto evicted = [](const std::string& peer, int count) {
        return "来自 " + peer + " 的连接数已达上限 16，关闭 " + peer + " 等待最久的空闲连接，共 " +
               std::to_string(count) + " 次";
    };
    std::vector<std::string> expected = {evicted("127.0.0.1", 1), evicted("127.0.0.1", floodPerPeer - 16),
                                         evicted("127.0.0.2", 1), evicted("127.0.0.2", floodPerPeer - 17)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(diagnostics, expected);
}

TEST_F(RequestServerEdgeTest, TotalLimitClosesTheLongestWaitingConnectionOfThePeerHoldingTheMost)
{
    TServerOption edge;
    edge.MaxConnections = 4;
    Start(edge);
    // The oldest connection belongs to a peer that holds only it, and stays.
    TWireClient single(Port, "127.0.0.5"), first(Port, "127.0.0.2"), second(Port, "127.0.0.3");
    TWireClient third(Port, "127.0.0.2");
    EXPECT_EQ(testsupport::Exchange(Port, "x\0"s, "127.0.0.4"), "echo:x\0"s);
    EXPECT_TRUE(single.Open());
    EXPECT_EQ(first.ReadToEnd(), "");
    EXPECT_TRUE(second.Open());
    EXPECT_TRUE(third.Open());
    // Every peer holds one once a fourth comes: the longest waiting of all gives way.
    TWireClient fourth(Port, "127.0.0.7");
    EXPECT_EQ(testsupport::Exchange(Port, "y\0"s, "127.0.0.6"), "echo:y\0"s);
    EXPECT_EQ(single.ReadToEnd(), "");
    EXPECT_TRUE(second.Open());
    EXPECT_TRUE(third.Open());
    EXPECT_TRUE(fourth.Open());
    EXPECT_EQ(Server->Statistics().Evicted, 2u);
    EXPECT_EQ(DiagnosticsAfterStop(),
              (std::vector<std::string>{"连接数已达上限 4，关闭 127.0.0.2 等待最久的空闲连接，共 1 次",
                                        "连接数已达上限 4，关闭 127.0.0.5 等待最久的空闲连接，共 1 次"}));
}

TEST_F(RequestServerEdgeTest, NewConnectionIsClosedWhenEverySlotIsInItsHandler)
{
    std::promise<void> releaseHandlers;
    std::shared_future<void> release = releaseHandlers.get_future().share();
    std::mutex lock;
    std::condition_variable entered;
    int inside = 0;
    TServerOption edge;
    edge.MaxConnections = 2;
    Start(edge, [&](TPeerConnection& peer, const std::string& request) {
        {
            std::lock_guard guard(lock);
            ++inside;
        }
        entered.notify_all();
        release.wait();
        peer.WriteBytes("echo:" + request + "\0"s);
        return false;
    });
    TWireClient busy1(Port, "127.0.0.2"), busy2(Port, "127.0.0.3");
    busy1.SendRequest("a");
    busy2.SendRequest("b");
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(entered.wait_for(guard, std::chrono::seconds(testsupport::WireTimeoutSeconds),
                                     [&] { return inside == 2; }));
    }
    TWireClient late(Port, "127.0.0.4");
    EXPECT_EQ(late.ReadToEnd(), "");
    EXPECT_EQ(Server->Statistics().Open, 2u);
    EXPECT_EQ(Server->Statistics().Refused, 1u);
    releaseHandlers.set_value();
    EXPECT_EQ(busy1.ReadToEnd(), "echo:a\0"s);
    EXPECT_EQ(busy2.ReadToEnd(), "echo:b\0"s);
    EXPECT_EQ(DiagnosticsAfterStop(),
              std::vector<std::string>{"连接数已达上限 2，且都在处理请求，关闭 127.0.0.4 的新连接，共 1 次"});
}

using testsupport::Eventually;

const std::string PmsAddress = "127.0.0.1";
const Peers FourPeers = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};

TEST_F(RequestServerEdgeTest, PmsSendingInTwoPartsIsServedUnderAnIdleChurnFromFourAddresses)
{
    const TServerOption edge;  // 64 in all, 16 per peer: the four addresses alone fill the limit
    Start(edge);
    constexpr int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TWireClient pms(Port, PmsAddress);
        pms.Send("<Request type=\"Read");
        // Between the two parts, the four addresses open twice the limit and abandon them.
        std::vector<std::unique_ptr<TWireClient>> churn;
        for (int i = 0; i < 2 * edge.MaxConnections; ++i)
            churn.push_back(std::make_unique<TWireClient>(Port, FourPeers[static_cast<std::size_t>(i) % 4]));
        // Accepted in order: once a later peer is answered, every churn connection has been dealt with.
        EXPECT_EQ(testsupport::Exchange(Port, "x\0"s, "127.0.0.6"), "echo:x\0"s);
        pms.Send("Hand\"/>\0"s);
        EXPECT_EQ(pms.ReadToEnd(), "echo:<Request type=\"ReadHand\"/>\0"s);
    }
    EXPECT_GE(Server->Statistics().Evicted, static_cast<uint64_t>(rounds * edge.MaxConnections));
}

// A reader whose turns the test gives one at a time, recording whose request each went to.
class TGatedReader {
public:
    // The handler's work: one turn of the reader, then the answer.
    bool Serve(TPeerConnection& peer, const std::string& request)
    {
        {
            const std::lock_guard hold(Turn);
            std::unique_lock guard(FLock);
            FServed.push_back(TRequestContext::Current()->Peer());
            FTurnGiven.wait(guard, [this] { return FPermits > 0; });
            --FPermits;
        }
        peer.WriteBytes("echo:" + request + "\0"s);
        return false;
    }

    void GiveTurns(int count)
    {
        {
            std::lock_guard guard(FLock);
            FPermits += count;
        }
        FTurnGiven.notify_all();
    }

    Peers Served()
    {
        std::lock_guard guard(FLock);
        return FServed;
    }

    TReaderTurn Turn;

private:
    std::mutex FLock;
    std::condition_variable FTurnGiven;
    int FPermits = 0;
    Peers FServed;
};

TEST_F(RequestServerEdgeTest, PmsWaitsForTheReaderAtMostOneTurnPerOtherPeerUnderAValidRequestFlood)
{
    TGatedReader reader;
    TServerOption edge;
    // The total limit alone, so that the flood may spread over the four addresses as it comes.
    edge.MaxConnectionsPerPeer = edge.MaxConnections;
    Start(edge, [&reader](TPeerConnection& peer, const std::string& request) { return reader.Serve(peer, request); });
    const auto limit = static_cast<std::size_t>(edge.MaxConnections);
    std::vector<std::unique_ptr<TWireClient>> flood;
    const auto fill = [&] {
        // Every connection inside the handler: one holds the reader, the others wait for it.
        for (std::size_t i = 0; reader.Turn.Waiting() + 1 < limit; ++i) {
            const std::size_t waiting = reader.Turn.Waiting(), served = reader.Served().size();
            flood.push_back(std::make_unique<TWireClient>(Port, FourPeers[i % 4]));
            flood.back()->SendRequest("<Request type=\"ReadHand\"/>");
            ASSERT_TRUE(Eventually([&] {
                return reader.Turn.Waiting() > waiting || reader.Served().size() > served ||
                       Server->Statistics().Refused > 0;
            }));
            ASSERT_EQ(Server->Statistics().Refused, 0u);
        }
    };
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fill();
        const uint64_t evicted = Server->Statistics().Evicted;
        TWireClient pms(Port, PmsAddress);
        pms.Send("<Request type=\"Read");
        pms.Send("Hand\"/>\0"s);
        // The newest waiting request of a peer holding the most gave way, and the PMS waits in its place.
        ASSERT_TRUE(Eventually(
            [&] { return Server->Statistics().Evicted == evicted + 1 && reader.Turn.Waiting() + 1 == limit; }));
        const std::size_t servedBefore = reader.Served().size();
        int turns = 0;
        while (reader.Served().size() <= servedBefore || reader.Served().back() != PmsAddress) {
            const std::size_t served = reader.Served().size();
            reader.GiveTurns(1);
            ++turns;
            ASSERT_TRUE(Eventually([&] { return reader.Served().size() > served; }));
        }
        // The turn running when the PMS came, then one of each other peer at most.
        EXPECT_LE(turns, 1 + static_cast<int>(FourPeers.size()));
        reader.GiveTurns(1);
        EXPECT_EQ(pms.ReadToEnd(), "echo:<Request type=\"ReadHand\"/>\0"s);
    }
    reader.GiveTurns(static_cast<int>(limit) * rounds * 2);
    int answered = 0;
    for (auto& client : flood)
        answered += client->ReadToEnd() == "echo:<Request type=\"ReadHand\"/>\0"s;
    // Only the requests given up for the PMS went unanswered.
    EXPECT_EQ(answered, static_cast<int>(flood.size()) - rounds);
    Server->Deactivate();  // before the reader its handlers use goes
}

TEST_F(RequestServerEdgeTest, ANewcomerIsServedWhileTheConnectionThatGaveWayForItIsStillEnding)
{
    TReaderTurn turn;
    std::promise<void> releaseHolder, releaseVictim;
    std::shared_future<void> holderReleased = releaseHolder.get_future().share();
    std::shared_future<void> victimReleased = releaseVictim.get_future().share();
    std::promise<void> victimEnding;
    TServerOption edge;
    edge.MaxConnections = 2;
    Start(edge, [&](TPeerConnection& peer, const std::string& request) {
        if (request != "quick") {
            try {
                const std::lock_guard reader(turn);
                holderReleased.wait();
            } catch (const TReaderTurnRefused&) {
                victimEnding.set_value();
                victimReleased.wait();  // an end that takes its time
                return false;
            }
        }
        peer.WriteBytes("echo:" + request + "\0"s);
        return false;
    });
    TWireClient holder(Port, "127.0.0.2"), queued(Port, "127.0.0.2");
    holder.SendRequest("hold");
    ASSERT_TRUE(Eventually([&] { return turn.TurnsGiven() == 1; }));
    queued.SendRequest("queued");
    ASSERT_TRUE(Eventually([&] { return turn.Waiting() == 1; }));
    // The queued request of the peer holding the most gives way; its thread has not ended when the newcomer
    // is served.
    EXPECT_EQ(testsupport::Exchange(Port, "quick\0"s, "127.0.0.3"), "echo:quick\0"s);
    // The refusal reaches the queued request's thread on its own time; it then holds until released.
    EXPECT_EQ(victimEnding.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(Server->Statistics().Evicted, 1u);
    EXPECT_EQ(queued.ReadToEnd(), "");
    releaseVictim.set_value();
    releaseHolder.set_value();
    EXPECT_EQ(holder.ReadToEnd(), "echo:hold\0"s);
    Server->Deactivate();
    EXPECT_EQ(Server->Statistics().Open, 0u) << "the stop waited for every thread";
}

struct TPriorityCase {
    std::string PriorityPeers;
    bool PmsAnswered;
};

class RequestServerPriorityTest : public RequestServerEdgeTest, public testing::WithParamInterface<TPriorityCase> {};

// Many addresses, each holding one connection with a valid request waiting for the reader, fill the total
// limit: no peer holds more than the newcomer, so the closing rule alone finds no connection to close.
TEST_P(RequestServerPriorityTest, APriorityPeerIsAnsweredEveryTimeUnderAFloodFromManyAddresses)
{
    TGatedReader reader;
    TServerOption edge;
    edge.MaxConnections = 16;
    edge.PriorityPeers = GetParam().PriorityPeers;
    Start(edge, [&reader](TPeerConnection& peer, const std::string& request) { return reader.Serve(peer, request); });
    const auto limit = static_cast<std::size_t>(edge.MaxConnections);
    const std::string request = "<Request type=\"ReadHand\"/>";
    std::vector<std::unique_ptr<TWireClient>> flood;
    int nextAddress = 10;
    // One more flood request from an address of its own: it waits for the reader, or is refused.
    const auto floodOnce = [&] {
        const std::size_t waiting = reader.Turn.Waiting(), served = reader.Served().size();
        const uint64_t refused = Server->Statistics().Refused;
        flood.push_back(std::make_unique<TWireClient>(Port, "127.0.0." + std::to_string(nextAddress++)));
        flood.back()->SendRequest(request);
        EXPECT_TRUE(Eventually([&] {
            return reader.Turn.Waiting() > waiting || reader.Served().size() > served ||
                   Server->Statistics().Refused > refused;
        }));
    };
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        while (reader.Turn.Waiting() + 1 < limit)
            floodOnce();
        const uint64_t refused = Server->Statistics().Refused;
        floodOnce();
        EXPECT_EQ(Server->Statistics().Refused, refused + 1) << "the limit is full of requests of single peers";
        const uint64_t evicted = Server->Statistics().Evicted;
        TWireClient pms(Port, PmsAddress);
        pms.SendRequest(request);
        if (!GetParam().PmsAnswered) {
            EXPECT_EQ(pms.ReadToEnd(), "") << "locked out";
            continue;
        }
        // The newest waiting flood request gave way, and the PMS has the reader after the turn under way.
        ASSERT_TRUE(Eventually(
            [&] { return Server->Statistics().Evicted == evicted + 1 && reader.Turn.Waiting() + 1 == limit; }));
        const std::size_t served = reader.Served().size();
        reader.GiveTurns(1);
        ASSERT_TRUE(Eventually([&] { return reader.Served().size() > served; }));
        EXPECT_EQ(reader.Served().back(), PmsAddress);
        reader.GiveTurns(1);
        EXPECT_EQ(pms.ReadToEnd(), "echo:" + request + "\0"s);
    }
    reader.GiveTurns(static_cast<int>(limit) * rounds * 4);
    Server->Deactivate();  // before the reader its handlers use goes
}

INSTANTIATE_TEST_SUITE_P(Lists, RequestServerPriorityTest,
                         testing::Values(TPriorityCase{"", false}, TPriorityCase{PmsAddress, true},
                                         TPriorityCase{"127.0.0.0/30", true}, TPriorityCase{"::ffff:127.0.0.1", true}),
                         [](const testing::TestParamInfo<TPriorityCase>& info) {
                             return std::string(info.param.PriorityPeers.empty() ? "None" : "Listed") +
                                    std::to_string(info.index);
                         });

TEST_F(RequestServerEdgeTest, RequestsNotInWithinTheTimeLimitAreClosedWhileARunningHandlerIsNot)
{
    std::promise<void> slowEntered, releaseSlow;
    std::shared_future<void> release = releaseSlow.get_future().share();
    Start(
        TServerOption(),
        [&](TPeerConnection& peer, const std::string& request) {
            if (request == "slow") {
                slowEntered.set_value();
                release.wait();  // outlasts the time limit
            }
            peer.WriteBytes("echo:" + request + "\0"s);
            return false;
        },
        std::chrono::milliseconds(300));
    TWireClient slow(Port, "127.0.0.5");
    slow.SendRequest("slow");
    ASSERT_EQ(slowEntered.get_future().wait_for(std::chrono::seconds(testsupport::WireTimeoutSeconds)),
              std::future_status::ready);
    TWireClient silent(Port, "127.0.0.2"), partial(Port, "127.0.0.3");
    partial.Send("<Request type=\"Rea");
    EXPECT_EQ(testsupport::Exchange(Port, "prompt\0"s, "127.0.0.4"), "echo:prompt\0"s);
    EXPECT_EQ(silent.ReadToEnd(), "");
    EXPECT_EQ(partial.ReadToEnd(), "");
    releaseSlow.set_value();
    EXPECT_EQ(slow.ReadToEnd(), "echo:slow\0"s);
    std::vector<std::string> diagnostics = DiagnosticsAfterStop();
    EXPECT_EQ(Server->Statistics().TimedOut, 2u);
    EXPECT_EQ(Server->Statistics().Open, 0u);
    std::sort(diagnostics.begin(), diagnostics.end());
    EXPECT_EQ(diagnostics, (std::vector<std::string>{"127.0.0.2 的连接在 0.3 秒内未送完请求，已关闭，共 1 次",
                                                     "127.0.0.3 的连接在 0.3 秒内未送完请求，已关闭，共 1 次"}));
}

}  // namespace
