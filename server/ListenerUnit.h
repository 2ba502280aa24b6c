#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <asio/ip/address.hpp>

#include "common/PeerFilterUnit.h"
#include "interface/SocketUnit.h"
#include "server/ThrottledLogUnit.h"

// The listening socket and the thread that accepts on it. A peer the allow-list does not admit is closed
// before a byte of it is read (counted, and logged at most once a minute per address); every other
// connection goes to the admit function, on the accepting thread.
class TListener {
public:
    // Takes an accepted connection's socket, to close; peer in its IPv4 form for an IPv4-mapped address,
    // port the peer's.
    using TAdmit = std::function<void(TSocketHandle socket, const asio::ip::address& peer, uint16_t port)>;

    explicit TListener(TThrottledLog& events);
    ~TListener();  // stops
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    // Listens on listenAddress (empty: 0.0.0.0; "::" both families) and port (0 picks a free port), with
    // keep-alive on every connection, and starts accepting, admitting allowedPeers' connections to admit; throws
    // std::runtime_error naming the port and the reason when it cannot. Only while stopped.
    void Start(int32_t port, const std::string& listenAddress, TPeerFilter allowedPeers, TAdmit admit);
    // Stops accepting and closes the listening socket; waits for the accepting thread, which may be inside
    // admit. Nothing happens while stopped.
    void Stop();
    bool Active() const { return FThread.joinable(); }
    // The port actually listened on; 0 while stopped.
    uint16_t LocalPort() const { return FLocalPort; }
    // Connections closed because the allow-list does not admit their peer.
    uint64_t Refused() const { return FRefused.load(); }

private:
    void AcceptLoop();

    TThrottledLog& FEvents;
    TSocketHandle FListening = NoSocket;
    uint16_t FLocalPort = 0;
    TPeerFilter FAllowedPeers;  // set by Start, read-only while active
    TAdmit FAdmit;
    std::thread FThread;
    std::mutex FLock;  // guards FStopping
    std::condition_variable FStoppingChanged;
    bool FStopping = false;
    std::atomic<uint64_t> FRefused{0};
};
