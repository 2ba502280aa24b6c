#include "server/ListenerUnit.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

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

// The address and port of an accepted peer.
std::pair<asio::ip::address, uint16_t> PeerOf(const sockaddr_storage& remote)
{
    if (remote.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(remote);
        asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), &v6.sin6_addr, bytes.size());
        return {asio::ip::address_v6(bytes, v6.sin6_scope_id), ntohs(v6.sin6_port)};
    }
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(remote);
    return {asio::ip::address_v4(ntohl(v4.sin_addr.s_addr)), ntohs(v4.sin_port)};
}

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
    if (port < 0 || port > 65535)
        throw std::runtime_error(failure + "端口号超出范围 0-65535");
    std::error_code error;
    const asio::ip::address address = listenAddress.empty() ? asio::ip::address(asio::ip::address_v4::any())
                                                            : asio::ip::make_address(listenAddress, error);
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
    FAllowedPeers = std::move(allowedPeers);
    FAdmit = std::move(admit);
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
    FStoppingChanged.notify_all();
    // close() alone does not wake a blocked accept(); shutdown() does.
    ::shutdown(FAcceptor.native_handle(), SHUT_RDWR);
    FThread.join();
    std::error_code ignored;
    FAcceptor.close(ignored);
    std::lock_guard guard(FLock);
    FStopping = false;
    FLocalPort = 0;
}

void TListener::AcceptLoop()
{
    for (;;) {
        // Accepted by the system call itself: a descriptor the reactor never learns of, so no registration
        // for a connection that is read and written by its own thread alone.
        sockaddr_storage remote{};
        socklen_t remoteLength = sizeof remote;
        const int socket =
            ::accept4(FAcceptor.native_handle(), reinterpret_cast<sockaddr*>(&remote), &remoteLength, SOCK_CLOEXEC);
        const int error = socket < 0 ? errno : 0;
        std::unique_lock lock(FLock);
        if (FStopping) {
            if (socket >= 0)
                ::close(socket);
            return;
        }
        if (socket >= 0) {
            lock.unlock();
            const auto [address, port] = PeerOf(remote);
            const asio::ip::address peer = TPeerFilter::Plain(address);
            if (FAllowedPeers.Admits(peer)) {
                FAdmit(socket, peer, port);
            } else {
                // Closed before a byte of it is read.
                ::close(socket);
                ++FRefused;
                FEvents.Add("refused " + peer.to_string(),
                            "拒绝 " + peer.to_string() + " 的连接：不在 AllowedPeers 中");
            }
        } else if (error != ECONNABORTED && error != EINTR) {
            FStoppingChanged.wait_for(lock, AcceptRetryDelay, [this] { return FStopping; });
        }
    }
}
