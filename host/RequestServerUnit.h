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
#include <vector>

#include <asio.hpp>

#include "admin/ServerOptionUnit.h"
#include "common/PeerFilterUnit.h"
#include "host/ThrottledLogUnit.h"
#include "interface/PeerConnectionUnit.h"
#include "interface/ReaderTurnUnit.h"

class TServerConnection;

// TCP listener with one tracked thread per connection. Requests are the bytes up to a zero byte, handed
// on as they came; the server knows nothing of their content. It guards its port: peers not allowed
// are closed before anything is read, a request must arrive within a time limit, and the connections
// (so the threads) are limited in number. At a peer's own limit its longest-waiting idle connection gives
// way; at the total limit the peer that holds the most connections gives way, with its longest-waiting
// idle connection or else (to a peer holding fewer) its newest request still waiting for the reader, and
// a peer that holds a single connection only when every peer holds one. A connection whose request has been read whole
// is never closed to make room. The handler runs with a TRequestContext naming the peer, which the reader's turn
// (TReaderTurn) serves fairly.
class TRequestServer {
public:
    // Counts since the server was made, and the connections open now.
    struct TStatistics {
        uint64_t Open = 0;
        uint64_t Refused = 0;   // closed at once: peer not allowed, or every connection within a limit busy
        uint64_t Evicted = 0;   // closed to make room at a limit
        uint64_t TimedOut = 0;  // closed because the request was not in within the time limit
    };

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
    // Callable from any thread.
    TStatistics Statistics() const;

private:
    using TClock = std::chrono::steady_clock;
    // Waiting for a request, carrying one out, its socket closed and its thread ending, thread ended.
    enum class TState { Waiting, Handling, Closing, Finished };

    // One connection with the server's account of it; every member but Connection, Peer and Request is
    // guarded by FLock.
    struct TSlot {
        TSlot(const asio::ip::address& peer, std::size_t maxWaiting);
        std::unique_ptr<TServerConnection> Connection;
        const asio::ip::address Peer;  // IPv4 form for an IPv4-mapped peer
        TRequestContext Request;       // what the handler's thread knows of the request
        TState State = TState::Waiting;
        TClock::time_point WaitingSince;                          // when the wait for the current request began
        TClock::time_point Deadline = TClock::time_point::max();  // the current request must be in by then
        bool Cut = false;  // closed by the server (limit, time or stop): its request reaches no handler
    };
    // Which open connections one limit counts.
    using TSlotFilter = std::function<bool(const TSlot& slot)>;

    void AcceptLoop();
    // peer in its IPv4 form for an IPv4-mapped address; port is the peer's, for the log.
    void Admit(asio::ip::tcp::socket socket, const asio::ip::address& peer, uint16_t port);
    // Makes room for one more connection of peer under both limits; false when a limit is filled with
    // connections inside their handlers (or the server stops), and the new connection is to be closed.
    bool MakeRoom(std::unique_lock<std::mutex>& lock, const asio::ip::address& peer);
    // Closes connections counted by a limit until it has room for one more of peer. mayGiveUpWaiting: the
    // total limit, where a request waiting for the reader may give way too; otherwise peer's own limit.
    bool MakeRoomWithin(std::unique_lock<std::mutex>& lock, const TSlotFilter& counted, std::size_t limit,
                        bool mayGiveUpWaiting, const asio::ip::address& peer);
    // The counted connections that may give way, the first to give way first (see the class comment).
    std::vector<TSlot*> EvictionOrder(const TSlotFilter& counted, bool mayGiveUpWaiting, const asio::ip::address& peer);
    // Closes slot if it is idle or its request still waits for the reader; false when it is busy.
    bool Evict(TSlot& slot);
    void ServeConnection(TSlot& slot);
    // The request has been read: false when it is not to be handled (stopping began).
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

    std::mutex FLock;                            // guards everything below and the slots' state
    std::condition_variable FStateChanged;       // a connection changed its state, or stopping began
    std::condition_variable FStoppingDeadlines;  // for the deadline thread alone
    bool FStopping = false;
    std::list<TSlot> FConnections;

    std::atomic<uint64_t> FOpen{0};
    std::atomic<uint64_t> FRefused{0};
    std::atomic<uint64_t> FEvicted{0};
    std::atomic<uint64_t> FTimedOut{0};
};
