#include "host/RequestServerUnit.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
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

void KeepAlive(asio::ip::tcp::socket& socket)
{
    std::error_code ignored;
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    const int handle = socket.native_handle();
    ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPIDLE, &KeepAliveIdleSeconds, sizeof KeepAliveIdleSeconds);
    ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPINTVL, &KeepAliveIntervalSeconds, sizeof KeepAliveIntervalSeconds);
    ::setsockopt(handle, IPPROTO_TCP, TCP_KEEPCNT, &KeepAliveProbes, sizeof KeepAliveProbes);
}

}  // namespace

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
    if (!error)
        FAcceptor.bind(endpoint, error);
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

void TRequestServer::Deactivate()
{
    if (!Active())
        return;
    {
        std::lock_guard guard(FLock);
        FStopping = true;
    }
    FStateChanged.notify_all();
    FDeadlineAdded.notify_all();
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
            if (slot.State == TState::Waiting)
                Cut(slot);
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
        std::error_code error;
        FAcceptor.accept(socket, error);
        // Joined threads give their stacks back just before the next thread is created.
        ReapFinishedConnections();
        std::unique_lock lock(FLock);
        if (FStopping)
            return;
        if (!error) {
            lock.unlock();
            Admit(std::move(socket));
        } else if (error != asio::error::connection_aborted) {
            FStateChanged.wait_for(lock, AcceptRetryDelay, [this] { return FStopping; });
        }
    }
}

void TRequestServer::Admit(asio::ip::tcp::socket socket)
{
    std::error_code error;
    const asio::ip::tcp::endpoint remote = socket.remote_endpoint(error);
    if (error)
        return;  // gone already
    const asio::ip::address peer = TPeerFilter::Plain(remote.address());
    if (!FAllowedPeers.Admits(peer)) {
        // Closed as it leaves this scope, before a byte of it is read.
        FEvents.Add("refused " + peer.to_string(), "拒绝 " + peer.to_string() + " 的连接：不在 AllowedPeers 中");
        return;
    }
    KeepAlive(socket);
    std::unique_lock lock(FLock);
    if (!MakeRoom(lock, peer) || FStopping)
        return;
    TSlot& slot = FConnections.emplace_back();
    slot.Connection = std::make_unique<TServerConnection>(std::move(socket));
    slot.Connection->SetPeer(peer.to_string(), remote.port());
    slot.Peer = peer;
    slot.WaitingSince = TClock::now();
    if (FRequestTimeout.count() > 0)
        slot.Deadline = slot.WaitingSince + FRequestTimeout;
    try {
        slot.Connection->StartThread([this, &slot] {
            ServeConnection(slot);
            SetState(slot, TState::Finished);
        });
    } catch (const std::system_error&) {
        FConnections.pop_back();  // no thread to serve it: the peer sees the connection closed
        return;
    }
    FDeadlineAdded.notify_all();
}

bool TRequestServer::MakeRoom(std::unique_lock<std::mutex>& lock, const asio::ip::address& peer)
{
    const auto samePeer = [&peer](const TSlot& slot) { return slot.Peer == peer; };
    const auto every = [](const TSlot&) { return true; };
    return MakeRoomWithin(lock, samePeer, FMaxConnectionsPerPeer,
                          "来自 " + peer.to_string() + " 的连接数已达上限 " + std::to_string(FMaxConnectionsPerPeer),
                          peer) &&
           MakeRoomWithin(lock, every, FMaxConnections, "连接数已达上限 " + std::to_string(FMaxConnections), peer);
}

bool TRequestServer::MakeRoomWithin(std::unique_lock<std::mutex>& lock, const TSlotFilter& counted, std::size_t limit,
                                    const std::string& limitText, const asio::ip::address& peer)
{
    for (;;) {
        std::size_t open = 0;
        TSlot* closing = nullptr;  // cut or done: its thread is on its way out
        TSlot* longestWaiting = nullptr;
        for (TSlot& slot : FConnections) {
            if (slot.State == TState::Finished || !counted(slot))
                continue;
            ++open;
            if (slot.Cut || slot.State == TState::Closing)
                closing = &slot;
            else if (Idle(slot) && (!longestWaiting || slot.WaitingSince < longestWaiting->WaitingSince))
                longestWaiting = &slot;
        }
        if (open < limit)
            return true;
        TSlot* victim = closing ? closing : longestWaiting;
        if (!victim) {
            lock.unlock();
            FEvents.Add(limitText + " busy", limitText + "，且都在处理请求，关闭 " + peer.to_string() + " 的新连接");
            lock.lock();
            return false;
        }
        if (!closing) {
            Cut(*victim);
            const std::string victimPeer = victim->Peer.to_string();
            lock.unlock();
            FEvents.Add(limitText + " evicted", limitText + "，关闭 " + victimPeer + " 等待最久的空闲连接");
            lock.lock();
        }
        // Cut wakes the thread at once; waiting for it keeps the threads within the limit. Only this
        // (the accept) thread removes slots, so victim stays valid.
        FStateChanged.wait(lock, [this, victim] { return victim->State == TState::Finished || FStopping; });
        if (FStopping)
            return false;
    }
}

bool TRequestServer::Idle(TSlot& slot) const
{
    // A request that has arrived whole but whose thread has not yet taken it counts as delivered, so a
    // flood from the PMS's own address never pushes out the PMS's request.
    return slot.State == TState::Waiting && !slot.Cut && !slot.RequestRead &&
           !slot.Connection->RequestArrived(MaxRequestBytes + 1);
}

void TRequestServer::Cut(TSlot& slot)
{
    slot.Cut = true;
    slot.Connection->Interrupt();
}

void TRequestServer::ServeConnection(TSlot& slot)
{
    TServerConnection& connection = *slot.Connection;
    asio::streambuf buffer(MaxRequestBytes + 1);
    bool keepOpen = true;
    while (keepOpen) {
        std::error_code error;
        const std::size_t length = connection.ReadUpToZeroByte(buffer, error);
        slot.RequestRead = !error;
        // A request read once it was cut is not started: the socket may be shut down already.
        if (error || !BeginHandling(slot))
            break;  // peer gone, request too long, too late, or server stopping: no response
        const auto begin = asio::buffers_begin(buffer.data());
        const std::string bytes(begin, begin + static_cast<std::ptrdiff_t>(length - 1));
        buffer.consume(length);  // bytes after the zero byte stay for the next request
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
    if (slot.Cut || FStopping)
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
    slot.RequestRead = false;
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
            if (slot.State != TState::Waiting || slot.Cut || slot.RequestRead)
                continue;  // a request read in time is handled, however late its thread gets to it
            if (slot.Deadline <= now) {
                Cut(slot);
                late.push_back(slot.Peer.to_string());
            } else {
                next = std::min(next, slot.Deadline);
            }
        }
        if (!late.empty()) {
            lock.unlock();
            for (const std::string& peer : late)
                FEvents.Add("late " + peer, peer + lateText);
            lock.lock();
        } else if (next == TClock::time_point::max()) {
            FDeadlineAdded.wait(lock);
        } else {
            FDeadlineAdded.wait_until(lock, next);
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
