#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "admin/ServerOptionUnit.h"
#include "interface/PeerConnectionUnit.h"
#include "server/ConnectionTableUnit.h"
#include "server/ListenerUnit.h"
#include "server/ThrottledLogUnit.h"

// A TCP server of zero-terminated requests: the listener (TListener) accepts and keeps to the allow-list,
// the connection table (TConnectionTable) keeps the limits, the closing rule and the time limit and gives
// each connection a thread, and the server reads each request and hands its bytes, as they came, to the
// handler. It knows nothing of their content. A request must arrive within a time limit, and the connections
// (so the threads) are limited in number; the handler runs with a TRequestContext naming the peer, which the
// reader's turn (TReaderTurn) serves fairly.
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
    // How long Deactivate waits for busy connections before it reports them.
    static constexpr std::chrono::milliseconds DefaultStopGracePeriod = std::chrono::seconds(5);

    TRequestServer(TRequestHandler handler, TDiagnosticSink diagnostics,
                   std::chrono::milliseconds stopGracePeriod = DefaultStopGracePeriod);
    ~TRequestServer();  // deactivates
    TRequestServer(const TRequestServer&) = delete;
    TRequestServer& operator=(const TRequestServer&) = delete;

    // Listens on edge.ListenAddress (empty: 0.0.0.0; "::" both families) and port (0 picks a free
    // port), admitting edge.AllowedPeers within edge's time limit and connection limits, edge.PriorityPeers
    // first; requestTimeout, when given, stands for edge's time limit (a test's limit below a second). Throws
    // std::runtime_error naming the port and the reason when it cannot. Only while inactive.
    void Activate(int32_t port, const TServerOption& edge = TServerOption(),
                  std::optional<std::chrono::milliseconds> requestTimeout = std::nullopt);
    // Stops listening and closes the connections waiting for a request at once; a connection inside
    // the handler finishes, writes its response and then closes. Waits for every thread; beyond the
    // stop grace period (with one diagnostic) for threads still inside the handler. Nothing happens
    // while inactive.
    void Deactivate();
    bool Active() const { return FListener.Active(); }
    // The port actually listened on; 0 while inactive.
    uint16_t LocalPort() const { return FListener.LocalPort(); }
    // Callable from any thread.
    TStatistics Statistics() const;

private:
    // The connection's requests, one after the other, to the handler, while it keeps the connection.
    void ServeConnection(TConnectionTable::TEntry& entry);

    TRequestHandler FHandler;
    TDiagnosticSink FDiagnostics;
    TThrottledLog FEvents;
    const std::chrono::milliseconds FStopGracePeriod;
    // The table before the listener: the listener's thread admits into the table until the listener stops.
    TConnectionTable FConnections;
    TListener FListener;
};
