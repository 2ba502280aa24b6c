#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <mutex>
#include <string_view>
#include <system_error>

#include <asio.hpp>

#include "host/ConnectionThreadUnit.h"
#include "interface/PeerConnectionUnit.h"

// One connection accepted by the request server, served by a thread of its own. Its socket is read and
// written only by that thread; Interrupt and RequestArrived reach it from any thread under the
// connection's own lock. What the server knows about the connection's progress it keeps itself.
class TServerConnection final : public TPeerConnection {
public:
    explicit TServerConnection(asio::ip::tcp::socket socket);

    // Starts the connection's thread on body; throws std::system_error when no thread can be created.
    // Called once, by the thread that accepted the connection.
    void StartThread(std::function<void()> body);
    // Waits until the connection's thread has ended; called by the one thread that frees the connection.
    void JoinThread();

    // On the connection's thread: reads into buffer until it holds a zero byte; the length of the request
    // with its zero byte, or 0 with error set (peer gone, buffer full, or interrupted).
    std::size_t ReadUpToZeroByte(asio::streambuf& buffer, std::error_code& error);
    void WriteBytes(std::string_view bytes) override;
    std::string PeerAddress() const override;
    // Wakes the connection's thread from a blocked read or write; callable from any thread.
    void Interrupt();
    void Close();
    // Whether a zero byte is among the first peekBytes bytes waiting to be read: the peer's request has
    // arrived whole, and the connection is about to be served rather than idle. Callable from any thread.
    bool RequestArrived(std::size_t peekBytes);

private:
    asio::ip::tcp::socket FSocket;
    const int FNativeHandle;
    std::string FPeerAddress;   // taken at accept: a socket closed later has no peer to tell
    std::mutex FSocketLock;     // keeps Interrupt off a descriptor number that Close gave back
    bool FClosed = false;       // guarded by FSocketLock
    TConnectionThread FThread;  // last, so it is joined before the socket and its lock go
};
