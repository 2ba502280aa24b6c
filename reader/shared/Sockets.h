// The few socket calls the virtual reader's transports need, the same on POSIX and Winsock, and the framing
// that carries packets over a TCP byte stream. The program's reader probe reads the tcp: address here too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <poll.h>
#endif

namespace kx720::net {

#ifdef _WIN32
using SocketHandle = SOCKET;
constexpr SocketHandle InvalidSocket = INVALID_SOCKET;
#else
using SocketHandle = int;
constexpr SocketHandle InvalidSocket = -1;
#endif

// KX720_VIRTUAL_READER's TCP form: "tcp:HOST:PORT".
constexpr const char* TcpScheme = "tcp:";

struct TcpAddress {
    std::string host;  // a numeric IPv4 address
    uint16_t port;
};

// "tcp:HOST:PORT" with a numeric IPv4 host and a port 0..65535; nothing for any other text.
std::optional<TcpAddress> ParseTcpAddress(const std::string& text);
std::string FormatTcpAddress(const TcpAddress& address);
// The address as the socket calls take it; false when its host is not a numeric IPv4 address.
bool ToSockaddr(const TcpAddress& address, sockaddr_in& out);

// Starts the socket layer once per process (Winsock needs it); false when it cannot be used.
bool StartSockets();
void CloseSocket(SocketHandle socket);
// A connected TCP socket with Nagle's delay off, or InvalidSocket. With sendLimitMs (> 0), each send waits at
// most that long for room, and on Linux the connect as well.
SocketHandle ConnectTcp(const TcpAddress& address, int sendLimitMs = 0);
// Bounds each send on socket to timeoutMs (> 0); false when the system refuses.
bool SetSendTimeout(SocketHandle socket, int timeoutMs);
// A listening TCP socket; address.port 0 picks a free port, written back into address. InvalidSocket on error.
SocketHandle ListenTcp(TcpAddress& address);
// The next connection waiting on listener, non-blocking and with Nagle's delay off; InvalidSocket if none.
SocketHandle Accept(SocketHandle listener);
// Who is at the other end of an accepted socket, as a key for state kept per host: "ip:" and the peer's IPv4
// address for TCP, "pid:" and the peer's process id for a Unix socket; empty when unknown.
std::string PeerHost(SocketHandle socket);
// A connected pair of sockets on the loopback interface; false on error.
bool LoopbackPair(SocketHandle pair[2]);
bool SetNonBlocking(SocketHandle socket);
// Waits up to timeoutMs (-1: no limit) for any of the sockets to have something to read or to fail;
// returns the number ready, 0 on timeout, -1 on error. Calls interrupted by a signal count as 0.
int Poll(pollfd* sockets, size_t count, int timeoutMs);
// Waits up to timeoutMs (at least 1) for bytes on a blocking socket and takes what has come: their count,
// 0 when none came in time, -1 when the peer has gone or the socket failed.
long ReceiveWithin(SocketHandle socket, uint8_t* buffer, size_t size, int timeoutMs);
// recv/send without raising SIGPIPE; as the system calls return.
long Receive(SocketHandle socket, uint8_t* buffer, size_t size);
long Send(SocketHandle socket, const uint8_t* data, size_t size);
// True when the last call failed only because it would have blocked (or was interrupted).
bool LastCallWouldBlock();
// The last call's error as text, for messages.
std::string LastErrorText();

// Packets of up to 255 bytes on a byte stream: one length byte, then the packet.
std::vector<uint8_t> Frame(const uint8_t* packet, size_t size);

// Collects stream bytes and hands out whole packets, keeping any partial one for later bytes.
class FrameCollector {
public:
    void Add(const uint8_t* bytes, size_t size) { FPending.insert(FPending.end(), bytes, bytes + size); }
    // The next whole packet, oldest first.
    std::optional<std::vector<uint8_t>> Next();

private:
    std::vector<uint8_t> FPending;
};

}  // namespace kx720::net
