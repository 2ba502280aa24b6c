#include "reader/shared/Sockets.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <charconv>
#include <string>

namespace kx720::net {

namespace {

#ifdef _WIN32
constexpr int NoSignal = 0;  // Winsock raises no signal on a broken connection
#else
// Makes a send to a departed peer fail with an error; SIGPIPE would by default end the process.
constexpr int NoSignal = MSG_NOSIGNAL;
#endif

// Reports are tiny and each waits for its answer: sending them at once is what keeps a round trip short.
void DisableNagle(SocketHandle socket)
{
    const int noDelay = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
}

SocketHandle TcpSocket()
{
    if (!StartSockets())
        return InvalidSocket;
#ifdef _WIN32
    return ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#else
    // Setting close-on-exec at creation leaves no moment in which a program started from another
    // thread could inherit the descriptor.
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
#endif
}

}  // namespace

bool ToSockaddr(const TcpAddress& address, sockaddr_in& out)
{
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(address.port);
    // inet_pton does no name lookup, so a host such as "localhost" is refused.
    return ::inet_pton(AF_INET, address.host.c_str(), &out.sin_addr) == 1;
}

std::optional<TcpAddress> ParseTcpAddress(const std::string& text)
{
    const std::string scheme = TcpScheme;
    if (text.compare(0, scheme.size(), scheme) != 0)
        return std::nullopt;
    const size_t colon = text.rfind(':');
    // For "tcp:5000" the last colon is the scheme's own, at index 3, below the scheme's length of
    // 4, so a text without a host and port pair ends here.
    if (colon < scheme.size())
        return std::nullopt;
    TcpAddress address{text.substr(scheme.size(), colon - scheme.size()), 0};
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    // The 16-bit target makes 65536 a range error, and from_chars takes neither spaces nor a sign
    // here. It stops quietly at other characters, so "80x" is caught only by comparing stop with
    // last.
    const auto [stop, error] = std::from_chars(first, last, address.port);
    sockaddr_in checked;
    if (first == last || error != std::errc() || stop != last || !ToSockaddr(address, checked))
        return std::nullopt;
    return address;
}

std::string FormatTcpAddress(const TcpAddress& address)
{
    return TcpScheme + address.host + ':' + std::to_string(address.port);
}

bool StartSockets()
{
#ifdef _WIN32
    // The local static runs the start once, even when several threads arrive together. Its result
    // is kept, so a failed start is not tried again.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
#else
    return true;
#endif
}

void CloseSocket(SocketHandle socket)
{
#ifdef _WIN32
    ::closesocket(socket);
#else
    ::close(socket);
#endif
}

bool SetSendTimeout(SocketHandle socket, int timeoutMs)
{
#ifdef _WIN32
    const DWORD limit = static_cast<DWORD>(timeoutMs);
    return ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof(limit)) == 0;
#else
    const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) == 0;
#endif
}

SocketHandle ConnectTcp(const TcpAddress& address, int sendLimitMs)
{
    sockaddr_in target;
    if (!ToSockaddr(address, target))
        return InvalidSocket;
    const SocketHandle socket = TcpSocket();
    if (socket == InvalidSocket)
        return InvalidSocket;
    DisableNagle(socket);
    if ((sendLimitMs > 0 && !SetSendTimeout(socket, sendLimitMs)) ||
        ::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        CloseSocket(socket);
        return InvalidSocket;
    }
    return socket;
}

SocketHandle ListenTcp(TcpAddress& address)
{
    sockaddr_in local;
    if (!ToSockaddr(address, local))
        return InvalidSocket;
    const SocketHandle socket = TcpSocket();
    if (socket == InvalidSocket)
        return InvalidSocket;
#ifndef _WIN32
    // A port held in TIME_WAIT by an earlier run can be taken again at once (on Windows this would allow two
    // listeners on one port, so it is left out there).
    const int reuse = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
#endif
    socklen_t length = sizeof(local);
    // getsockname has to follow bind: when port 0 was asked for, the system picks the real port
    // only then.
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 || ::listen(socket, 16) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        CloseSocket(socket);
        return InvalidSocket;
    }
    address.port = ntohs(local.sin_port);
    return socket;
}

std::string PeerHost(SocketHandle socket)
{
    // Large enough for either address family, which is not known until getpeername has filled it
    // in.
    sockaddr_storage peer{};
#ifdef _WIN32
    int length = sizeof(peer);
#else
    socklen_t length = sizeof(peer);
#endif
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return {};
    if (peer.ss_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof(text));
        return std::string("ip:") + text;
    }
#ifndef _WIN32
    // The kernel records these credentials when the connection is made, so the id stays that of
    // the connecting process even if the descriptor is later handed on.
    ucred credentials{};
    socklen_t credentialsLength = sizeof(credentials);
    if (peer.ss_family == AF_UNIX &&
        ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &credentialsLength) == 0)
        return "pid:" + std::to_string(credentials.pid);
#endif
    return {};
}

SocketHandle Accept(SocketHandle listener)
{
#ifdef _WIN32
    const SocketHandle socket = ::accept(listener, nullptr, nullptr);
    // Winsock's accept takes no flags, so the mode is set in a second step, and a socket that
    // cannot be switched is not handed out.
    if (socket != InvalidSocket && !SetNonBlocking(socket)) {
        CloseSocket(socket);
        return InvalidSocket;
    }
#else
    const SocketHandle socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
#endif
    if (socket != InvalidSocket)
        DisableNagle(socket);  // fails harmlessly on a Unix socket
    return socket;
}

bool LoopbackPair(SocketHandle pair[2])
{
    TcpAddress address{"127.0.0.1", 0};
    const SocketHandle listener = ListenTcp(address);
    if (listener == InvalidSocket)
        return false;
    // The connection completes in the listener's backlog before accept is called, so one thread
    // can do both in turn without blocking itself.
    pair[0] = ConnectTcp(address);
    pair[1] = pair[0] == InvalidSocket ? InvalidSocket : ::accept(listener, nullptr, nullptr);
    // The listener has served its one connection; closing it leaves the accepted socket open.
    CloseSocket(listener);
    if (pair[1] != InvalidSocket)
        return true;
    if (pair[0] != InvalidSocket)
        CloseSocket(pair[0]);
    return false;
}

bool SetNonBlocking(SocketHandle socket)
{
#ifdef _WIN32
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0;
#else
    // The present flags are read first so that adding O_NONBLOCK keeps the others.
    const int flags = ::fcntl(socket, F_GETFL);
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
#endif
}

int Poll(pollfd* sockets, size_t count, int timeoutMs)
{
#ifdef _WIN32
    const int ready = ::WSAPoll(sockets, static_cast<ULONG>(count), timeoutMs);
#else
    const int ready = ::poll(sockets, count, timeoutMs);
    // An interrupted wait looks like a timeout, so a caller that wants the full time has to wait
    // again itself.
    if (ready < 0 && errno == EINTR)
        return 0;
#endif
    return ready;
}

long ReceiveWithin(SocketHandle socket, uint8_t* buffer, size_t size, int timeoutMs)
{
#ifdef _WIN32
    // One call with a receive time limit: under Wine a poll before each receive costs more than the exchange.
    const DWORD limit = static_cast<DWORD>(timeoutMs);
    // The limit stays on the socket after this call. Winsock takes 0 as no limit at all, which is
    // why timeoutMs must be at least 1.
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof(limit)) != 0)
        return -1;
    const long length = Receive(socket, buffer, size);
    if (length < 0 && ::WSAGetLastError() == WSAETIMEDOUT)
        return 0;
    // recv returns 0 when the peer has closed the connection; that becomes -1, because 0 already
    // means that nothing came in time.
    return length > 0 ? length : -1;
#else
    pollfd watched{socket, POLLIN, 0};
    const int ready = Poll(&watched, 1, timeoutMs);
    if (ready <= 0)
        return ready;
    const long length = Receive(socket, buffer, size);
    // An interrupted receive counts as nothing received yet, not as a lost peer.
    if (length < 0 && LastCallWouldBlock())
        return 0;
    return length > 0 ? length : -1;
#endif
}

long Receive(SocketHandle socket, uint8_t* buffer, size_t size)
{
    return ::recv(socket, reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
}

long Send(SocketHandle socket, const uint8_t* data, size_t size)
{
    // May take fewer bytes than given, so the caller has to go by the returned count.
    return ::send(socket, reinterpret_cast<const char*>(data), static_cast<int>(size), NoSignal);
}

bool LastCallWouldBlock()
{
#ifdef _WIN32
    const int error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
#else
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
#endif
}

std::string LastErrorText()
{
#ifdef _WIN32
    return "socket error " + std::to_string(::WSAGetLastError());
#else
    return std::strerror(errno);
#endif
}

std::vector<uint8_t> Frame(const uint8_t* packet, size_t size)
{
    std::vector<uint8_t> framed(size + 1);
    // One byte holds the length, so size must not exceed 255. The packet {5, 6} becomes {2, 5, 6}.
    framed[0] = static_cast<uint8_t>(size);
    std::copy_n(packet, size, framed.begin() + 1);
    return framed;
}

std::optional<std::vector<uint8_t>> FrameCollector::Next()
{
    // The length byte may be read only once something is pending. With {2, 5, 6, 1} pending, the
    // packet {5, 6} is returned and {1} stays, the length byte of a packet still to come. One Add
    // may complete several packets, so call this until it returns nothing.
    if (FPending.empty() || FPending.size() < 1u + FPending[0])
        return std::nullopt;
    std::vector<uint8_t> packet(FPending.begin() + 1, FPending.begin() + 1 + FPending[0]);
    FPending.erase(FPending.begin(), FPending.begin() + 1 + FPending[0]);
    return packet;
}

}  // namespace kx720::net
