/*
 * A blocking TCP client for tests, with helpers that find, occupy and probe ports. Both
 * constructors go through Connect, which sets a receive time-out so that a silent server cannot
 * hang a test. Receive, ReadToEnd and ReadExactly share FPending, the bytes already taken from the
 * socket but not yet returned, and each uses these up before reading more. They can therefore be
 * mixed on one connection without losing or reordering bytes. The Exchange functions send once and
 * then read until the server closes.
 */
#include "tests/support/WireClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>

namespace testsupport {

namespace {

// Takes host in host byte order, as the INADDR_ constants are, and converts it here.
sockaddr_in Ipv4Address(in_addr_t host, uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(host);
    return address;
}

// The port a socket bound to port 0 was given.
uint16_t BoundPort(int socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A numeric IPv4 or IPv6 address with a port; throws when the text is neither.
sockaddr_storage SocketAddress(const std::string& host, uint16_t port, socklen_t& length)
{
    // sockaddr_storage is large enough for either family; length tells bind and connect how much
    // of it is in use.
    sockaddr_storage storage{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        throw std::invalid_argument("not a numeric address: " + host);
    }
    return storage;
}

}  // namespace

TWireClient::TWireClient(uint16_t port)
{
    Connect("", "127.0.0.1", port);
}

TWireClient::TWireClient(uint16_t port, const std::string& from, const std::string& to)
{
    Connect(from, to, port);
}

void TWireClient::Connect(const std::string& from, const std::string& to, uint16_t port)
{
    socklen_t targetLength = 0;
    const sockaddr_storage target = SocketAddress(to, port, targetLength);
    FSocket = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    // After this long without data recv fails with EAGAIN, which Receive reports as nullopt and
    // ReadToEnd as an exception.
    const timeval timeout{WireTimeoutSeconds, 0};
    ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Sends small writes at once instead of holding them back until earlier ones are acknowledged,
    // so a request sent in pieces goes out as written.
    const int noDelay = 1;
    ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    socklen_t sourceLength = 0;
    // Port 0 fixes only the source address and leaves the port to the system. With an empty from,
    // the bind is skipped altogether.
    const sockaddr_storage source = from.empty() ? sockaddr_storage{} : SocketAddress(from, 0, sourceLength);
    if ((!from.empty() && ::bind(FSocket, reinterpret_cast<const sockaddr*>(&source), sourceLength) != 0) ||
        ::connect(FSocket, reinterpret_cast<const sockaddr*>(&target), targetLength) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(FSocket);
        FSocket = -1;
        throw std::system_error(error, std::generic_category(), "connect from '" + from + "' to " + to);
    }
}

bool TWireClient::Open()
{
    char byte;
    // Peeks without waiting, so nothing is consumed. A result of 0 is the peer's close, and EAGAIN
    // means an open connection with nothing to read. Bytes still unread count as open even if the
    // peer has closed behind them.
    const ssize_t length = ::recv(FSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return length > 0 || (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

void TWireClient::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0)
            throw std::system_error(errno, std::generic_category(), "send");
        // send may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::optional<std::string> TWireClient::Receive()
{
    std::size_t zero;
    // One recv may bring part of a response or several at once. If "ab\0cd" arrives, this call
    // returns "ab" and "cd" stays in FPending for the next. On a close, an error or a time-out the
    // incomplete bytes stay there too.
    while ((zero = FPending.find('\0')) == std::string::npos) {
        char chunk[4096];
        const ssize_t length = ::recv(FSocket, chunk, sizeof chunk, 0);
        if (length <= 0)
            return std::nullopt;
        FPending.append(chunk, static_cast<std::size_t>(length));
    }
    std::string response = FPending.substr(0, zero);
    FPending.erase(0, zero + 1);
    return response;
}

std::string TWireClient::ReadToEnd()
{
    std::string received = std::move(FPending);
    FPending.clear();
    char chunk[4096];
    for (;;) {
        const ssize_t length = ::recv(FSocket, chunk, sizeof chunk, 0);
        if (length > 0) {
            received.append(chunk, static_cast<std::size_t>(length));
            continue;
        }
        // A reset counts as the end just like an orderly close, and what came before it is
        // returned. Any other error, the time-out included, throws, so a server that keeps the
        // connection open fails the test.
        if (length == 0 || errno == ECONNRESET)
            return received;
        throw std::system_error(errno, std::generic_category(), "recv (server did not close)");
    }
}

std::string TWireClient::ReadExactly(std::size_t count)
{
    std::string received = std::move(FPending);
    FPending.clear();
    while (received.size() < count) {
        char chunk[4096];
        // Asks for no more than is missing, so recv never reads past count.
        const ssize_t length = ::recv(FSocket, chunk, std::min(sizeof chunk, count - received.size()), 0);
        if (length <= 0)
            throw std::runtime_error("connection ended after " + std::to_string(received.size()) + " bytes");
        received.append(chunk, static_cast<std::size_t>(length));
    }
    // Something is left over only when FPending already held more than count: with 10 bytes
    // pending and a count of 4, four are returned, six go back and the socket is not read.
    FPending = received.substr(count);
    received.resize(count);
    return received;
}

void TWireClient::Abort()
{
    // Lingering switched on with a time of zero makes close send a reset and drop unsent data,
    // where a plain Close() ends the connection in the normal way.
    const linger reset{1, 0};
    ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    Close();
}

void TWireClient::ShutdownSending()
{
    ::shutdown(FSocket, SHUT_WR);
}

void TWireClient::Close()
{
    if (FSocket >= 0)
        ::close(FSocket);
    // Marks the socket as closed, so a second Close() does nothing and cannot hit a descriptor
    // number that has been reused since.
    FSocket = -1;
}

std::string Exchange(uint16_t port, std::string_view bytes)
{
    TWireClient client(port);
    client.Send(bytes);
    return client.ReadToEnd();
}

std::string Exchange(uint16_t port, std::string_view bytes, const std::string& from, const std::string& to)
{
    TWireClient client(port, from, to);
    client.Send(bytes);
    return client.ReadToEnd();
}

uint16_t FreePort()
{
    // Below Linux's default ephemeral range (32768-60999) and above the ports services commonly take.
    static std::mt19937 draw{std::random_device{}()};
    // The generator is shared by all callers and not thread-safe, so drawing is locked; the
    // probing below needs no lock.
    static std::mutex drawing;
    std::uniform_int_distribution<int> ports(20000, 32767);
    for (;;) {
        uint16_t port = 0;
        {
            const std::lock_guard lock(drawing);
            port = static_cast<uint16_t>(ports(draw));
        }
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Ipv4Address(INADDR_ANY, port);
        // Binding to all addresses fails if the port is in use on any of them. The probe is closed
        // again before the return, so the port is not reserved for the caller.
        const bool free = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (free)
            return port;
    }
}

TPortBlocker::TPortBlocker()
    : FSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    const sockaddr_in address = Ipv4Address(INADDR_ANY, 0);
    // Listening on all addresses keeps the port occupied until the destructor closes the socket.
    // Connections to it are never accepted by the program.
    if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FSocket, 1) != 0) {
        const int error = errno;
        ::close(FSocket);
        throw std::system_error(error, std::generic_category(), "listen");
    }
    FPort = BoundPort(FSocket);
}

TPortBlocker::~TPortBlocker()
{
    ::close(FSocket);
}

bool PortIsFree(uint16_t port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets the bind succeed although old connections of a stopped server are still in TIME_WAIT;
    // without it such a port would look taken. On Linux a socket still listening there makes the
    // bind fail all the same.
    const int reuse = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const sockaddr_in address = Ipv4Address(INADDR_ANY, port);
    const bool free =
        ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(probe, 1) == 0;
    ::close(probe);
    return free;
}

}  // namespace testsupport
