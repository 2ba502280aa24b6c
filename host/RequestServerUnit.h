#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <asio.hpp>

#include "admin/ServerOptionUnit.h"
#include "common/PeerFilterUnit.h"
#include "host/ThrottledLogUnit.h"
#include "interface/PeerConnectionUnit.h"

class TServerConnection;

// TCP listener with one tracked thread per connection. Requests are the bytes up to a zero byte, handed
// on as they came; the server knows nothing of their content. It guards its port: peers not allowed
// are closed before anything is read, a request must arrive within a time limit, and the connections
// (so the threads) are limited in number, the longest-waiting idle one giving way to a new one.
class TRequestServer {
public:
    // Called on the connection's thread with one request's bytes (the peer's address and port set on peer);
    // returns true to keep the connection open for the next request. Any exception closes the connection
    // quietly.
    using TRequestHandler = std::function<bool(TPeerConnection& peer, const std::string& request)>;
    // Receives the server's own diagnostics: refused peers, requests too late, full limits (each at most
    // once a minute with a count), and connections still busy when the server stops.
    using TDiagnosticSink = std::function<void(const std::string& text)>;

    // Longest request accepted before its zero byte; one byte more closes the connection.
    static constexpr std::size_t MaxRequestBytes = 16384;
    // The system's maximum, so that a burst of connects is not slowed down by SYN retries.
    static constexpr int ListenBacklog = asio::socket_base::max_listen_connections;
    // How long Deactivate waits for busy connections before it reports them.
    static constexpr std::chrono::milliseconds DefaultStopGracePeriod = std::chrono::seconds(5);

    TRequestServer(TRequestHandler handler, TDiagnosticSink diagnostics,
                   std::chrono::milliseconds stopGracePeriod = DefaultStopGracePeriod);
    ~TRequestServer();  // deactivates
    TRequestServer(const TRequestServer&) = delete;
    TRequestServer& operator=(const TRequestServer&) = delete;

    // Listens on edge.ListenAddress (empty: 0.0.0.0; "::" both families) and port (0 picks a free
    // port), admitting edge.AllowedPeers within edge's time limit and connection limits; throws
    // std::runtime_error naming the port and the reason when it cannot. Only while inactive.
    void Activate(int32_t port, const TServerOption& edge = TServerOption());
    // Stops listening and closes the connections waiting for a request at once; a connection inside
    // the handler finishes, writes its response and then closes. Waits for every thread; beyond the
    // stop grace period (with one diagnostic) for threads still inside the handler. Nothing happens
    // while inactive.
    void Deactivate();
    bool Active() const { return FAcceptThread.joinable(); }
    // The port actually listened on; 0 while inactive.
    uint16_t LocalPort() const { return FLocalPort; }

private:
    using TClock = std::chrono::steady_clock;
    // Waiting for a request, carrying one out, its socket closed and its thread ending, thread ended.
    enum class TState { Waiting, Handling, Closing, Finished };

    // One connection with the server's account of it; every member but Connection and RequestRead is
    // guarded by FLock.
    struct TSlot {
        std::unique_ptr<TServerConnection> Connection;
        // Set by the connection's thread as soon as a whole request is read, before it takes FLock to
        // start the handler: such a connection is not idle any more.
        std::atomic<bool> RequestRead{false};
        asio::ip::address Peer;  // IPv4 form for an IPv4-mapped peer
        TState State = TState::Waiting;
        TClock::time_point WaitingSince;                          // when the wait for the current request began
        TClock::time_point Deadline = TClock::time_point::max();  // the current request must be in by then
        bool Cut = false;  // closed by the server (limit, time or stop): its request reaches no handler
    };
    // Which open connections one limit counts.
    using TSlotFilter = std::function<bool(const TSlot& slot)>;

    void AcceptLoop();
    void Admit(asio::ip::tcp::socket socket);
    // Makes room for one more connection of peer under both limits; false when a limit is filled with
    // connections inside their handlers (or the server stops), and the new connection is to be closed.
    bool MakeRoom(std::unique_lock<std::mutex>& lock, const asio::ip::address& peer);
    bool MakeRoomWithin(std::unique_lock<std::mutex>& lock, const TSlotFilter& counted, std::size_t limit,
                        const std::string& limitText, const asio::ip::address& peer);
    // A connection that has waited for its request without delivering it yet.
    bool Idle(TSlot& slot) const;
    void Cut(TSlot& slot);
    void ServeConnection(TSlot& slot);
    // The request has been read: false when it is not to be handled (cut, or stopping began).
    bool BeginHandling(TSlot& slot);
    // After a handler that keeps the connection: false once stopping has begun.
    bool WaitForNextRequest(TSlot& slot);
    void SetState(TSlot& slot, TState state);
    void WatchDeadlines();
    void ReapFinishedConnections();
    void WaitForConnections();

    TRequestHandler FHandler;
    TDiagnosticSink FDiagnostics;
    TThrottledLog FEvents;
    const std::chrono::milliseconds FStopGracePeriod;
    asio::io_context FIoContext;
    asio::ip::tcp::acceptor FAcceptor{FIoContext};
    uint16_t FLocalPort = 0;
    // Set by Activate, read-only while active.
    TPeerFilter FAllowedPeers;
    std::chrono::seconds FRequestTimeout{0};
    std::size_t FMaxConnections = 0;
    std::size_t FMaxConnectionsPerPeer = 0;
    std::thread FAcceptThread;
    std::thread FDeadlineThread;  // only with a time limit

    std::mutex FLock;                        // guards everything below and the slots' state
    std::condition_variable FStateChanged;   // a connection changed its state, or stopping began
    std::condition_variable FDeadlineAdded;  // for the deadline thread alone: a new connection, or stopping
    bool FStopping = false;
    std::list<TSlot> FConnections;
};
