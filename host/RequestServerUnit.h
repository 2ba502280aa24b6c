#pragma once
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

#include "interface/PeerConnectionUnit.h"

class TServerConnection;

// TCP listener with one tracked thread per connection. Requests are the bytes up to a zero byte,
// decoded from UTF-8; the server knows nothing of their content.
class TRequestServer {
public:
    // Called on the connection's thread with one request text; returns true to keep the connection
    // open for the next request. Any exception closes the connection quietly.
    using TRequestHandler = std::function<bool(TPeerConnection& peer, const std::string& request)>;
    // Receives the server's own diagnostics (connections still busy when the server stops).
    using TDiagnosticSink = std::function<void(const std::string& text)>;

    // Longest request accepted before its zero byte; one byte more closes the connection.
    static constexpr std::size_t MaxRequestBytes = 16384;
    static constexpr int ListenBacklog = 15;
    // How long Deactivate waits for busy connections before it reports them.
    static constexpr std::chrono::milliseconds DefaultStopGracePeriod = std::chrono::seconds(5);

    TRequestServer(TRequestHandler handler, TDiagnosticSink diagnostics,
                   std::chrono::milliseconds stopGracePeriod = DefaultStopGracePeriod);
    ~TRequestServer();  // deactivates
    TRequestServer(const TRequestServer&) = delete;
    TRequestServer& operator=(const TRequestServer&) = delete;

    // Listens on 0.0.0.0:port (0 picks a free port); throws std::runtime_error naming the port
    // and the reason when it cannot. Only while inactive.
    void Activate(int32_t port);
    // Stops listening and closes the connections waiting for a request at once; a connection inside
    // the handler finishes, writes its response and then closes. Waits for every thread; beyond the
    // stop grace period (with one diagnostic) for threads still inside the handler. Nothing happens
    // while inactive.
    void Deactivate();
    bool Active() const { return FAcceptThread.joinable(); }
    // The port actually listened on; 0 while inactive.
    uint16_t LocalPort() const { return FLocalPort; }

private:
    void AcceptLoop();
    void StartConnection(asio::ip::tcp::socket socket);
    void ServeConnection(TServerConnection& connection);
    // Marks the connection as waiting for a request (or not); false once stopping has begun.
    bool SetReading(TServerConnection& connection, bool reading);
    void ReapFinishedConnections();
    void WaitForConnections();

    TRequestHandler FHandler;
    TDiagnosticSink FDiagnostics;
    const std::chrono::milliseconds FStopGracePeriod;
    asio::io_context FIoContext;
    asio::ip::tcp::acceptor FAcceptor{FIoContext};
    uint16_t FLocalPort = 0;
    std::thread FAcceptThread;

    std::mutex FLock;                       // guards everything below
    std::condition_variable FStateChanged;  // a connection finished, or stopping began
    bool FStopping = false;
    std::list<std::unique_ptr<TServerConnection>> FConnections;
};
