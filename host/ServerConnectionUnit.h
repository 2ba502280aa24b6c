#pragma once
#include <cstddef>
#include <mutex>
#include <string_view>

#include <asio.hpp>

#include "host/ConnectionThreadUnit.h"
#include "interface/PeerConnectionUnit.h"

// One connection accepted by the request server; its socket is used only by its own thread, except
// Interrupt. What the server knows about the connection's progress it keeps under its own lock.
class TServerConnection final : public TPeerConnection {
public:
    explicit TServerConnection(asio::ip::tcp::socket socket);

    void WriteBytes(std::string_view bytes) override;
    // Wakes the connection's thread from a blocked read or write; callable from any thread.
    void Interrupt();
    void Close();
    // Whether a zero byte is among the first peekBytes bytes waiting to be read: the peer's request has
    // arrived whole, and the connection is about to be served rather than idle. Callable from any thread.
    bool RequestArrived(std::size_t peekBytes);

    asio::ip::tcp::socket Socket;
    TConnectionThread Thread;

private:
    const int FNativeHandle;
    std::mutex FSocketLock;  // keeps Interrupt off a descriptor number that Close gave back
    bool FClosed = false;
};
