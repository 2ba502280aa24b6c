#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include <asio/ip/address.hpp>

struct sockaddr;

// What the program needs of the system's TCP sockets. A socket is its system handle, wide enough for every
// platform's; the functions do not wait unless they say so, and none raises a signal.
using TSocketHandle = std::intptr_t;
inline constexpr TSocketHandle NoSocket = -1;

// Whether port can be listened on: 0 (a free one) to 65535.
constexpr bool IsListenPort(int32_t port)
{
    return port >= 0 && port <= 65535;
}

enum class TKeepAlive {
    Off,
    // Probes after a minute of silence, three 10 s apart, for every connection accepted on the socket: a
    // peer that vanished (cable pulled, power lost) frees its place after about 90 s instead of hours.
    On,
};

// A listening socket on address and port (0: a free one) with the system's longest backlog; "::" takes IPv4
// peers too, as IPv4-mapped addresses. Throws std::system_error when it cannot.
TSocketHandle OpenListeningSocket(const asio::ip::address& address, uint16_t port, TKeepAlive keepAlive);
// The port a socket is bound to; 0 when unknown.
uint16_t LocalPortOf(TSocketHandle socket);
// The address of this machine a connected socket uses, IPv4 form for an IPv4-mapped one; unspecified when unknown.
asio::ip::address LocalAddressOf(TSocketHandle socket);
// A system socket address as this program names it: IPv4 form for an IPv4-mapped one; unspecified when null or
// of another family. port, when given, receives its port.
asio::ip::address AddressOf(const sockaddr* address, uint16_t* port = nullptr);

struct TAccepted {
    TSocketHandle Socket = NoSocket;  // NoSocket when the accept failed, as it does on a woken listening socket
    asio::ip::address Peer;           // IPv4 form for an IPv4-mapped peer
    uint16_t PeerPort = 0;
    bool RetryAtOnce = false;  // failed for a passing reason (the peer gave up first, a signal)
};
// Waits for a connection on listening.
TAccepted AcceptConnection(TSocketHandle listening);

// A connection to address:port whose connect, sends and receives each fail after stepLimit; NoSocket when none
// is made.
TSocketHandle ConnectTo(const asio::ip::address& address, uint16_t port, std::chrono::milliseconds stepLimit);
// A second handle of the same socket, closed on its own; NoSocket when none can be made.
TSocketHandle DuplicateSocket(TSocketHandle socket);
// Wakes every call blocked on socket (an accept, a receive, a send, a look) and makes every later transfer on
// it fail; callable from any thread while the socket is open. Each platform does what wakes them: a shutdown
// on Linux; where only closing wakes a blocked call, closing. Either way the socket is still given to
// CloseSocket, which frees what is left of it.
void WakeSocket(TSocketHandle socket);
void CloseSocket(TSocketHandle socket);

// What one transfer moved: Bytes, else why none. Nothing moved, waiting nothing, and no error: the peer has
// ended its sending (a receive) or the socket took nothing (a send).
struct TSocketTransfer {
    std::size_t Bytes = 0;
    bool WouldWait = false;  // nothing moved without waiting
    std::error_code Error;
};
enum class TSocketWait { Wait, NoWait };
// Receives what has arrived, at most room bytes; with Wait until something has.
TSocketTransfer Receive(TSocketHandle socket, char* into, std::size_t room, TSocketWait wait);
// Copies what has arrived without taking it from the socket; never waits.
TSocketTransfer Peek(TSocketHandle socket, char* into, std::size_t room);
// Sends what the socket takes of bytes; with Wait all of them.
TSocketTransfer Send(TSocketHandle socket, std::string_view bytes, TSocketWait wait);

// What a look at a connected socket saw.
struct TSocketLook {
    bool Failed = false;        // the look failed; nothing else is set (nor is this, when a signal ended it)
    bool Readable = false;      // bytes or the peer's end wait to be received
    bool PeerFinished = false;  // the peer sent its FIN: it closed, or shut its sending side
    bool Ended = false;         // reset, or shut down both ways (by the peer or by WakeSocket)
};
enum class TSocketEvent { Readable, PeerFinished, EndOnly };
// Waits until socket shows event or ends, or for at most limit (negative: no limit, 0: does not wait).
TSocketLook LookAtSocket(TSocketHandle socket, TSocketEvent event, std::chrono::milliseconds limit);
inline constexpr std::chrono::milliseconds NoTimeLimit{-1};
