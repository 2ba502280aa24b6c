/*
 * Accepts connections on a thread of its own and hands admitted sockets to a callback. Start opens
 * the socket and launches AcceptLoop; Stop raises FStopping under FLock, wakes the thread, joins
 * it and only then closes the socket. The loop checks the flag after every accept, so a wake-up is
 * enough to end it.
 */
#include "server/ListenerUnit.h"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

// Pause after an accept failure such as running out of file descriptors.
constexpr auto AcceptRetryDelay = std::chrono::milliseconds(100);

}  // namespace

TListener::TListener(TThrottledLog& events)
    : FEvents(events)
{
}

TListener::~TListener()
{
    Stop();
}

void TListener::Start(int32_t port, const std::string& listenAddress, TPeerFilter allowedPeers, TAdmit admit)
{
    const std::string place =
        listenAddress.empty() ? "端口 " + std::to_string(port) : listenAddress + " 端口 " + std::to_string(port);
    const std::string failure = "无法在" + place + " 上监听: ";
    // Must come before the cast to uint16_t below, which would turn 65536 into 0 and so pick a
    // free port.
    if (!IsListenPort(port))
        throw std::runtime_error(failure + "端口号超出范围 0-65535");
    std::error_code error;
    const asio::ip::address address = listenAddress.empty() ? asio::ip::address(asio::ip::address_v4::any())
                                                            : asio::ip::make_address(listenAddress, error);
    if (error)
        throw std::runtime_error(failure + "不是数字形式的 IPv4 或 IPv6 地址");
    try {
        FListening = OpenListeningSocket(address, static_cast<uint16_t>(port), TKeepAlive::On);
    } catch (const std::system_error& refused) {
        throw std::runtime_error(failure + refused.code().message());
    }
    FLocalPort = LocalPortOf(FListening);
    FAllowedPeers = std::move(allowedPeers);
    FAdmit = std::move(admit);
    // Started last, because the loop reads the filter, the callback and the socket without a lock.
    FThread = std::thread(&TListener::AcceptLoop, this);
}

void TListener::Stop()
{
    if (!Active())
        return;
    {
        std::lock_guard guard(FLock);
        FStopping = true;
    }
    // The thread may be in the retry pause or blocked in accept, so both are woken.
    FStoppingChanged.notify_all();
    WakeSocket(FListening);
    FThread.join();
    CloseSocket(FListening);
    FListening = NoSocket;
    std::lock_guard guard(FLock);
    FStopping = false;
    FLocalPort = 0;
}

void TListener::AcceptLoop()
{
    for (;;) {
        const TAccepted accepted = AcceptConnection(FListening);
        std::unique_lock lock(FLock);
        if (FStopping) {
            // A connection that came in together with the stop has no other owner yet.
            if (accepted.Socket != NoSocket)
                CloseSocket(accepted.Socket);
            return;
        }
        if (accepted.Socket != NoSocket) {
            // Released so that Stop can set the flag while admit is still running.
            lock.unlock();
            if (FAllowedPeers.Admits(accepted.Peer)) {
                FAdmit(accepted.Socket, accepted.Peer, accepted.PeerPort);
            } else {
                // Closed before a byte of it is read.
                CloseSocket(accepted.Socket);
                ++FRefused;
                FEvents.Add("refused " + accepted.Peer.to_string(),
                            "拒绝 " + accepted.Peer.to_string() + " 的连接：不在 AllowedPeers 中");
            }
        } else if (!accepted.RetryAtOnce) {
            // Waiting releases FLock, and a stop ends the pause early.
            FStoppingChanged.wait_for(lock, AcceptRetryDelay, [this] { return FStopping; });
        }
    }
}
