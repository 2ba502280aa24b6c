#include "host/RequestServerUnit.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "host/ServerConnectionUnit.h"

namespace {

// Pause after an accept failure such as running out of file descriptors.
constexpr auto AcceptRetryDelay = std::chrono::milliseconds(100);

// Keep-alive probes after a minute of silence, three 10 s apart: a PMS host that vanished (cable pulled,
// power lost) frees its slot after about 90 s instead of the system's default of more than two hours.
constexpr int KeepAliveIdleSeconds = 60;
constexpr int KeepAliveIntervalSeconds = 10;
constexpr int KeepAliveProbes = 3;

// Set on the listening socket: every accepted connection inherits them, with no system call of its own.
void KeepAlive(asio::ip::tcp::acceptor& acceptor)
{
    std::error_code ignored;
    acceptor.set_option(asio::socket_base::keep_alive(true), ignored);
    const int handle = acceptor.native_handle();
    ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPIDLE, &KeepAliveIdleSeconds, sizeof KeepAliveIdleSeconds);
    ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPINTVL, &KeepAliveIntervalSeconds, sizeof KeepAliveIntervalSeconds);
    ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPCNT, &KeepAliveProbes, sizeof KeepAliveProbes);
}

}  // namespace

TRequestServer::TSlot::TSlot(const asio::ip::address& peer, std::size_t maxWaiting)
    : Peer(peer)
    , Request(peer.to_string(), maxWaiting)
{
}

TRequestServer::TRequestServer(TRequestHandler handler, TDiagnosticSink diagnostics,
                               std::chrono::milliseconds stopGracePeriod)
    : FHandler(std::move(handler))
    , FDiagnostics(std::move(diagnostics))
    , FEvents(FDiagnostics)
    , FStopGracePeriod(stopGracePeriod)
{
}

TRequestServer::~TRequestServer()
{
    Deactivate();
}

void TRequestServer::Activate(int32_t port, const TServerOption& edge)
{
    const std::string place = edge.ListenAddress.empty() ? "端口 " + std::to_string(port)
                                                         : edge.ListenAddress + " 端口 " + std::to_string(port);
    const std::string failure = "无法在" + place + " 上监听: ";
    if (port < 0 || port > 65535)
        throw std::runtime_error(failure + "端口号超出范围 0-65535");
    std::error_code error;
    const asio::ip::address address = edge.ListenAddress.empty() ? asio::ip::address(asio::ip::address_v4::any())
                                                                 : asio::ip::make_address(edge.ListenAddress, error);
    if (error)
        throw std::runtime_error(failure + "不是数字形式的 IPv4 或 IPv6 地址");
    const asio::ip::tcp::endpoint endpoint(address, static_cast<uint16_t>(port));
    FAcceptor.open(endpoint.protocol(), error);
    if (!error)
        FAcceptor.set_option(asio::socket_base::reuse_address(true), error);
    // "::" serves IPv4 peers too, as IPv4-mapped addresses, whatever the system's default.
    if (!error && address.is_v6())
        FAcceptor.set_option(asio::ip::v6_only(!address.is_unspecified()), error);
    if (!error) {
        KeepAlive(FAcceptor);
        FAcceptor.bind(endpoint, error);
    }
    if (!error)
        FAcceptor.listen(ListenBacklog, error);
    if (error) {
        std::error_code ignored;
        FAcceptor.close(ignored);
        throw std::runtime_error(failure + error.message());
    }
    FLocalPort = FAcceptor.local_endpoint(error).port();
    FAllowedPeers = TPeerFilter::Parse(edge.AllowedPeers);
    FRequestTimeout = std::chrono::seconds(std::max(edge.RequestTimeoutSeconds, 0));
    FMaxConnections = static_cast<std::size_t>(std::max(edge.MaxConnections, 1));
    FMaxConnectionsPerPeer = static_cast<std::size_t>(std::max(edge.MaxConnectionsPerPeer, 1));
    FAcceptThread = std::thread(&TRequestServer::AcceptLoop, this);
    if (FRequestTimeout.count() > 0)
        FDeadlineThread = std::thread(&TRequestServer::WatchDeadlines, this);
}

TRequestServer::TStatistics TRequestServer::Statistics() const
{
    TStatistics statistics;
    statistics.Open = FOpen.load();
    statistics.Refused = FRefused.load();
    statistics.Evicted = FEvicted.load();
    statistics.TimedOut = FTimedOut.load();
    return statistics;
}

void TRequestServer::Deactivate()
{
    if (!Active())
        return;
    {
        std::lock_guard guard(FLock);
        FStopping = true;
    }
    FStateChanged.notify_all();
    FStoppingDeadlines.notify_all();
    // close() alone does not wake a blocked accept(); shutdown() does.
    ::shutdown(FAcceptor.native_handle(), SHUT_RDWR);
    FAcceptThread.join();
    if (FDeadlineThread.joinable())
        FDeadlineThread.join();
    std::error_code ignored;
    FAcceptor.close(ignored);
    {
        // A connection inside the handler is left alone: it writes its response, then closes.
        std::lock_guard guard(FLock);
        for (TSlot& slot : FConnections)
            if (slot.State == TState::Waiting) {
                slot.Cut = true;
                slot.Connection->Interrupt();
            }
    }
    WaitForConnections();
    FEvents.Flush();
    std::lock_guard guard(FLock);
    FStopping = false;
    FLocalPort = 0;
}

void TRequestServer::AcceptLoop()
{
    for (;;) {
        asio::ip::tcp::socket socket(FIoContext);
        asio::ip::tcp::endpoint remote;
        std::error_code error;
        FAcceptor.accept(socket, remote, error);
        // Joined threads give their stacks back just before the next thread is created.
        ReapFinishedConnections();
        std::unique_lock lock(FLock);
        if (FStopping)
            return;
        if (!error) {
            lock.unlock();
            Admit(std::move(socket), TPeerFilter::Plain(remote.address()), remote.port());
        } else if (error != asio::error::connection_aborted) {
            FStateChanged.wait_for(lock, AcceptRetryDelay, [this] { return FStopping; });
        }
    }
}

void TRequestServer::Admit(asio::ip::tcp::socket socket, const asio::ip::address& peer, uint16_t port)
{
    if (!FAllowedPeers.Admits(peer)) {
        // Closed as it leaves this scope, before a byte of it is read.
        ++FRefused;
        FEvents.Add("refused " + peer.to_string(), "拒绝 " + peer.to_string() + " 的连接：不在 AllowedPeers 中");
        return;
    }
    std::unique_lock lock(FLock);
    if (!MakeRoom(lock, peer) || FStopping) {
        ++FRefused;
        return;
    }
    TSlot& slot = FConnections.emplace_back(peer, FMaxConnectionsPerPeer);
    slot.Connection = std::make_unique<TServerConnection>(std::move(socket), MaxRequestBytes);
    slot.Connection->SetPeer(peer.to_string(), port);
    slot.WaitingSince = TClock::now();
    if (FRequestTimeout.count() > 0)
        slot.Deadline = slot.WaitingSince + FRequestTimeout;
    ++FOpen;  // before the thread, which may end at once
    try {
        slot.Connection->StartThread([this, &slot] {
            {
                const TRequestContext::TScope request(slot.Request);
                ServeConnection(slot);
            }
            --FOpen;
            SetState(slot, TState::Finished);
        });
    } catch (const std::system_error&) {
        FConnections.pop_back();  // no thread to serve it: the peer sees the connection closed
        --FOpen;
        ++FRefused;
    }
}

bool TRequestServer::MakeRoom(std::unique_lock<std::mutex>& lock, const asio::ip::address& peer)
{
    const auto samePeer = [&peer](const TSlot& slot) { return slot.Peer == peer; };
    const auto every = [](const TSlot&) { return true; };
    // Within its own limit a peer's requests keep their order: only its idle connections give way.
    return MakeRoomWithin(lock, samePeer, FMaxConnectionsPerPeer, false, peer) &&
           MakeRoomWithin(lock, every, FMaxConnections, true, peer);
}

bool TRequestServer::MakeRoomWithin(std::unique_lock<std::mutex>& lock, const TSlotFilter& counted, std::size_t limit,
                                    bool mayGiveUpWaiting, const asio::ip::address& peer)
{
    // Only when the limit is reached: the accept path builds no text.
    const auto limitText = [&] {
        return mayGiveUpWaiting ? "连接数已达上限 " + std::to_string(limit)
                                : "来自 " + peer.to_string() + " 的连接数已达上限 " + std::to_string(limit);
    };
    for (;;) {
        std::size_t open = 0;
        TSlot* closing = nullptr;  // cut or done: its thread is on its way out
        for (TSlot& slot : FConnections) {
            if (slot.State == TState::Finished || !counted(slot))
                continue;
            ++open;
            if (slot.Cut || slot.State == TState::Closing)
                closing = &slot;
        }
        if (open < limit)
            return true;
        TSlot* victim = closing;
        if (!victim) {
            for (TSlot* candidate : EvictionOrder(counted, mayGiveUpWaiting, peer))
                if (Evict(*candidate)) {
                    victim = candidate;
                    break;
                }
            if (!victim) {
                const std::string text = limitText();
                lock.unlock();
                FEvents.Add(text + " busy", text + "，且都在处理请求，关闭 " + peer.to_string() + " 的新连接");
                lock.lock();
                return false;
            }
            ++FEvicted;
            const std::string victimPeer = victim->Peer.to_string();
            const bool wasIdle = victim->State == TState::Waiting;
            const std::string text = limitText();
            lock.unlock();
            FEvents.Add(text + (wasIdle ? " evicted" : " given up"),
                        text + (wasIdle ? "，关闭 " + victimPeer + " 等待最久的空闲连接"
                                        : "，关闭 " + victimPeer + " 仍在等待读卡器的最新请求"));
            lock.lock();
        }
        // Cut wakes the thread at once; waiting for it keeps the threads within the limit. Only this
        // (the accept) thread removes slots, so victim stays valid.
        FStateChanged.wait(lock, [this, victim] { return victim->State == TState::Finished || FStopping; });
        if (FStopping)
            return false;
    }
}

std::vector<TRequestServer::TSlot*> TRequestServer::EvictionOrder(const TSlotFilter& counted, bool mayGiveUpWaiting,
                                                                  const asio::ip::address& peer)
{
    // How many connections each peer holds, the newcomer's own counted with it.
    std::map<asio::ip::address, std::size_t> held{{peer, 1}};
    for (const TSlot& slot : FConnections)
        if (slot.State != TState::Finished && counted(slot))
            ++held[slot.Peer];
    const std::size_t newcomer = held[peer];
    std::size_t most = 0;
    for (const auto& [address, count] : held)
        most = std::max(most, count);
    struct TCandidate {
        TSlot* Slot;
        std::size_t Held;
        bool Waiting;  // for the reader, inside the handler
    };
    std::vector<TCandidate> candidates;
    for (TSlot& slot : FConnections) {
        if (slot.State == TState::Finished || !counted(slot))
            continue;
        const std::size_t count = held[slot.Peer];
        if (count < 2 && most > 1)
            continue;  // a peer's only connection gives way only when every peer holds one
        // Work already under way gives way only to a peer that holds fewer, so that peers of a flood
        // do not push out each other's requests in turn.
        const bool waiting = slot.State == TState::Handling && slot.Request.WaitingIn() != nullptr;
        if (slot.State == TState::Waiting || (mayGiveUpWaiting && waiting && count > newcomer))
            candidates.push_back({&slot, count, waiting});
    }
    // The most connections first; an idle connection, longest waiting first, before a request waiting
    // for the reader, the one to be served last first.
    std::sort(candidates.begin(), candidates.end(), [](const TCandidate& left, const TCandidate& right) {
        if (left.Held != right.Held)
            return left.Held > right.Held;
        if (left.Waiting != right.Waiting)
            return !left.Waiting;
        return left.Waiting ? left.Slot->WaitingSince > right.Slot->WaitingSince
                            : left.Slot->WaitingSince < right.Slot->WaitingSince;
    });
    std::vector<TSlot*> order;
    for (const TCandidate& candidate : candidates)
        order.push_back(candidate.Slot);
    return order;
}

bool TRequestServer::Evict(TSlot& slot)
{
    if (slot.State == TState::Waiting) {
        if (!slot.Connection->InterruptIfIdle())
            return false;
    } else {
        TReaderTurn* const turn = slot.Request.WaitingIn();
        if (!turn || !turn->GiveUp(slot.Request))
            return false;
        slot.Connection->Interrupt();  // nothing more is sent on it
    }
    slot.Cut = true;
    return true;
}

void TRequestServer::ServeConnection(TSlot& slot)
{
    TServerConnection& connection = *slot.Connection;
    std::string bytes;
    bool keepOpen = true;
    while (keepOpen) {
        if (!connection.ReadRequest(bytes) || !BeginHandling(slot))
            break;  // peer gone, request too long, too late, or server stopping: no response
        try {
            keepOpen = FHandler(connection, bytes);
        } catch (...) {
            keepOpen = false;
        }
        keepOpen = keepOpen && WaitForNextRequest(slot);
    }
    SetState(slot, TState::Closing);
    connection.Close();
}

void TRequestServer::SetState(TSlot& slot, TState state)
{
    std::lock_guard guard(FLock);
    slot.State = state;
    FStateChanged.notify_all();
}

bool TRequestServer::BeginHandling(TSlot& slot)
{
    std::lock_guard guard(FLock);
    // A request taken whole is never cut for a limit or its time (TServerConnection::InterruptIfIdle).
    if (FStopping)
        return false;
    slot.State = TState::Handling;
    return true;
}

bool TRequestServer::WaitForNextRequest(TSlot& slot)
{
    std::lock_guard guard(FLock);
    if (FStopping)
        return false;
    // The time limit runs from the accept: a connection kept open for further requests may stay idle,
    // as the door-lock PMS expects; it is still the first to give way when the connections run out.
    slot.State = TState::Waiting;
    slot.WaitingSince = TClock::now();
    slot.Deadline = TClock::time_point::max();
    return true;
}

void TRequestServer::WatchDeadlines()
{
    const std::string lateText = " 的连接在 " + std::to_string(FRequestTimeout.count()) + " 秒内未送完请求，已关闭";
    std::unique_lock lock(FLock);
    while (!FStopping) {
        const TClock::time_point now = TClock::now();
        TClock::time_point next = TClock::time_point::max();
        std::vector<std::string> late;
        for (TSlot& slot : FConnections) {
            if (slot.State != TState::Waiting || slot.Cut || slot.Deadline == TClock::time_point::max())
                continue;
            if (slot.Deadline > now) {
                next = std::min(next, slot.Deadline);
            } else if (slot.Connection->InterruptIfIdle()) {
                slot.Cut = true;
                ++FTimedOut;
                late.push_back(slot.Peer.to_string());
            } else {
                slot.Deadline = TClock::time_point::max();  // in in time: handled, however late its thread takes it
            }
        }
        if (!late.empty()) {
            lock.unlock();
            for (const std::string& peer : late)
                FEvents.Add("late " + peer, peer + lateText);
            lock.lock();
        } else {
            // A connection accepted from now on is due no earlier than a time limit from now, so no new
            // connection needs to wake this thread.
            FStoppingDeadlines.wait_until(lock, next == TClock::time_point::max() ? now + FRequestTimeout : next);
        }
    }
}

void TRequestServer::ReapFinishedConnections()
{
    std::list<TSlot> finished;
    {
        std::lock_guard guard(FLock);
        for (auto it = FConnections.begin(); it != FConnections.end();) {
            const auto next = std::next(it);
            if (it->State == TState::Finished)
                finished.splice(finished.end(), FConnections, it);
            it = next;
        }
    }
    for (const TSlot& slot : finished)
        slot.Connection->JoinThread();
}

void TRequestServer::WaitForConnections()
{
    std::unique_lock lock(FLock);
    const auto allFinished = [this] {
        return std::all_of(FConnections.begin(), FConnections.end(),
                           [](const TSlot& slot) { return slot.State == TState::Finished; });
    };
    if (!FStateChanged.wait_for(lock, FStopGracePeriod, allFinished)) {
        const auto busy = std::count_if(FConnections.begin(), FConnections.end(),
                                        [](const TSlot& slot) { return slot.State != TState::Finished; });
        lock.unlock();
        if (FDiagnostics)
            FDiagnostics("接口监听服务器停止时仍有 " + std::to_string(busy) + " 个连接在处理请求，等待其结束");
        lock.lock();
        // The device must not be freed under a handler that is still using it.
        FStateChanged.wait(lock, allFinished);
    }
    lock.unlock();
    ReapFinishedConnections();
}
