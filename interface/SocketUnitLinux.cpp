#include "interface/SocketUnit.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <asio/ip/tcp.hpp>

#include "common/PeerFilterUnit.h"

namespace {

constexpr int KeepAliveIdleSeconds = 60;
constexpr int KeepAliveIntervalSeconds = 10;
constexpr int KeepAliveProbes = 3;

int Native(TSocketHandle socket)
{
    return static_cast<int>(socket);
}

std::error_code LastError()
{
    return {errno, std::generic_category()};
}

// Set on the listening socket: every accepted connection inherits them, with no system call of its own.
void KeepAlive(int socket)
{
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &KeepAliveIdleSeconds, sizeof KeepAliveIdleSeconds);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &KeepAliveIntervalSeconds, sizeof KeepAliveIntervalSeconds);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &KeepAliveProbes, sizeof KeepAliveProbes);
}

asio::ip::address BoundAddress(int socket, bool local, uint16_t* port)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    const int found = local ? ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size)
                            : ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size);
    if (found != 0)
        return {};
    return AddressOf(reinterpret_cast<const sockaddr*>(&address), port);
}

TSocketTransfer Moved(ssize_t length, TSocketWait wait)
{
    TSocketTransfer transfer;
    if (length >= 0)
        transfer.Bytes = static_cast<std::size_t>(length);
    else if (wait == TSocketWait::NoWait && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        transfer.WouldWait = true;
    else
        transfer.Error = LastError();
    return transfer;
}

}  // namespace

TSocketHandle OpenListeningSocket(const asio::ip::address& address, uint16_t port, TKeepAlive keepAlive)
{
    const asio::ip::tcp::endpoint endpoint(address, port);
    const int socket = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    const int v6Only = address.is_v6() && !address.is_unspecified() ? 1 : 0;
    if (socket < 0 || ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        (address.is_v6() && ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only) != 0)) {
        const std::error_code error = LastError();
        if (socket >= 0)
            ::close(socket);
        throw std::system_error(error);
    }
    if (keepAlive == TKeepAlive::On)
        KeepAlive(socket);
    if (::bind(socket, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0 ||
        ::listen(socket, SOMAXCONN) != 0) {
        const std::error_code error = LastError();
        ::close(socket);
        throw std::system_error(error);
    }
    return socket;
}

uint16_t LocalPortOf(TSocketHandle socket)
{
    uint16_t port = 0;
    BoundAddress(Native(socket), true, &port);
    return port;
}

asio::ip::address LocalAddressOf(TSocketHandle socket)
{
    return BoundAddress(Native(socket), true, nullptr);
}

asio::ip::address AddressOf(const sockaddr* address, uint16_t* port)
{
    if (port)
        *port = 0;
    if (!address)
        return {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        if (port)
            *port = ntohs(v4->sin_port);
        return asio::ip::address_v4(ntohl(v4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), v6->sin6_addr.s6_addr, bytes.size());
        if (port)
            *port = ntohs(v6->sin6_port);
        return TPeerFilter::Plain(asio::ip::address_v6(bytes, v6->sin6_scope_id));
    }
    return {};
}

TAccepted AcceptConnection(TSocketHandle listening)
{
    sockaddr_storage remote{};
    socklen_t remoteLength = sizeof remote;
    TAccepted accepted;
    const int socket = ::accept4(Native(listening), reinterpret_cast<sockaddr*>(&remote), &remoteLength, SOCK_CLOEXEC);
    if (socket < 0) {
        accepted.RetryAtOnce = errno == ECONNABORTED || errno == EINTR;
        return accepted;
    }
    accepted.Socket = socket;
    accepted.Peer = AddressOf(reinterpret_cast<const sockaddr*>(&remote), &accepted.PeerPort);
    return accepted;
}

TSocketHandle ConnectTo(const asio::ip::address& address, uint16_t port, std::chrono::milliseconds stepLimit)
{
    const asio::ip::tcp::endpoint endpoint(address, port);
    const int socket = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return NoSocket;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(stepLimit);
    const timeval step{static_cast<time_t>(seconds.count()),
                       static_cast<suseconds_t>(std::chrono::microseconds(stepLimit - seconds).count())};
    // The send time-out bounds the connect too.
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &step, sizeof step);
    if (::connect(socket, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0) {
        ::close(socket);
        return NoSocket;
    }
    return socket;
}

TSocketHandle DuplicateSocket(TSocketHandle socket)
{
    return ::fcntl(Native(socket), F_DUPFD_CLOEXEC, 0);
}

void WakeSocket(TSocketHandle socket)
{
    // close() alone does not wake a blocked accept() or poll(); shutdown() does.
    ::shutdown(Native(socket), SHUT_RDWR);
}

void CloseSocket(TSocketHandle socket)
{
    ::close(Native(socket));
}

TSocketTransfer Receive(TSocketHandle socket, char* into, std::size_t room, TSocketWait wait)
{
    const int flags = wait == TSocketWait::NoWait ? MSG_DONTWAIT : 0;
    return Moved(::recv(Native(socket), into, room, flags), wait);
}

TSocketTransfer Peek(TSocketHandle socket, char* into, std::size_t room)
{
    return Moved(::recv(Native(socket), into, room, MSG_PEEK | MSG_DONTWAIT), TSocketWait::NoWait);
}

TSocketTransfer Send(TSocketHandle socket, std::string_view bytes, TSocketWait wait)
{
    if (wait == TSocketWait::NoWait)
        return Moved(::send(Native(socket), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL), wait);
    TSocketTransfer transfer;
    while (transfer.Bytes < bytes.size()) {
        const ssize_t sent =
            ::send(Native(socket), bytes.data() + transfer.Bytes, bytes.size() - transfer.Bytes, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            transfer.Error = LastError();
        if (sent <= 0)
            break;
        transfer.Bytes += static_cast<std::size_t>(sent);
    }
    return transfer;
}

TSocketLook LookAtSocket(TSocketHandle socket, TSocketEvent event, std::chrono::milliseconds limit)
{
    const short events = event == TSocketEvent::Readable ? POLLIN : event == TSocketEvent::PeerFinished ? POLLRDHUP : 0;
    pollfd looked{Native(socket), events, 0};
    TSocketLook look;
    if (::poll(&looked, 1, limit.count() < 0 ? -1 : static_cast<int>(limit.count())) < 0) {
        look.Failed = errno != EINTR;
        return look;
    }
    look.Readable = (looked.revents & POLLIN) != 0;
    look.PeerFinished = (looked.revents & POLLRDHUP) != 0;
    look.Ended = (looked.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    return look;
}
