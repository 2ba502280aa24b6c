#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <asio/ip/address.hpp>

#include "server/HttpConnectionGuardUnit.h"

// One HTTP request as the endpoint's handler sees it: the server has read it whole (body within the cap).
struct THttpRequest {
    std::string Method;
    // The path without the query, as sent ("/v1/status").
    std::string Path;
    // Decoded query arguments; a name given twice keeps its first value.
    std::map<std::string, std::string> Query;
    // Header names in lower case; a header given twice keeps its first value.
    std::map<std::string, std::string> Headers;
    std::string Body;
    // The peer's numeric address, IPv4 form for an IPv4-mapped peer ("127.0.0.2", "::1").
    std::string Peer;
    // True once the client has closed or reset its connection (HTTP clients do not half-close while they
    // wait for the reply); empty where there is no connection.
    std::function<bool()> ClientGone;
    // The address of this machine the request reached, in the same form.
    std::string Local;

    // The header's value, or "" when it is absent; name in lower case.
    std::string Header(const std::string& name) const;
};

struct THttpReply {
    int Status = 200;
    std::string ContentType;
    std::string Body;
    // Further headers, in order.
    std::vector<std::pair<std::string, std::string>> Headers;
};

// Where and how the server listens, and the limits every connection meets.
struct THttpListen {
    // Numeric IPv4 or IPv6 address; "::" takes IPv4 peers too.
    std::string Address = "127.0.0.1";
    // 0: a free port, see LocalPort(). Outside 0 to 65535 Start refuses it.
    int32_t Port = 0;
    // Empty admits every peer; else the AllowedPeers syntax. A refused peer is closed before anything it sent is read.
    std::string AllowedPeers;
    // Every peer, 127.0.0.1 among them, within both; see THttpConnectionGuard for who gives way.
    unsigned MaxConnections = 64;
    unsigned MaxConnectionsPerPeer = 16;
    // A connection silent this long is closed; 0 never. Kept in whole seconds, a part of one counting whole.
    std::chrono::milliseconds IdleTimeout{std::chrono::seconds(30)};
    // A whole request (head and body) must be in this long after the accept, or after the previous answer of a
    // kept connection, however steadily its bytes come; 0: no deadline.
    std::chrono::milliseconds RequestDeadline{std::chrono::seconds(30)};
    // A body above it is answered 413 without reaching the handler.
    std::size_t MaxBodyBytes = 4096;
};

// What THttpServer gives its platform's HTTP service; called on the service's threads.
struct THttpServiceCalls {
    // Whether peer may connect, asked before anything it sent is read; a refused one is reported here.
    std::function<bool(const asio::ip::address& peer)> Admit;
    // The reply to a request read whole; never throws.
    std::function<THttpReply(const THttpRequest& request)> Answer;
    // Told of every connection closed without an answer.
    THttpConnectionGuard::TClosingSink Closing;
};

// The platform's side of THttpServer, request and response alone: listens, keeps the limits of THttpListen,
// reads each request whole (a body above the cap is answered with BodyTooLargeReply and never read on),
// hands it to Answer and sends the reply; requests are served side by side. Made by StartHttpService, one
// per Start.
class THttpService {
public:
    virtual ~THttpService() = default;
    // Takes no more connections, lets the replies under way be sent for at most wait, then closes every
    // connection.
    virtual void Stop(std::chrono::milliseconds wait) = 0;
    // The port listened on.
    virtual uint16_t LocalPort() const = 0;
};

// Listens on address and listen.Port (within 0 to 65535) as listen says; throws std::runtime_error with the
// reason alone when it cannot.
std::unique_ptr<THttpService> StartHttpService(const asio::ip::address& address, const THttpListen& listen,
                                               THttpServiceCalls calls);
// The reply to a request whose body is above the cap.
THttpReply BodyTooLargeReply();

// The endpoint's network side: listens, applies the peer list, the limits and the request deadline, reads
// whole requests and writes the handler's replies. Knows nothing of paths. Requests are served side by
// side, so a request that waits for a tag holds up no other.
class THttpServer {
public:
    using THandler = std::function<THttpReply(const THttpRequest& request)>;
    // Told of every connection closed without an answer, with its peer (throttled by the caller as it likes).
    using TClosingSink = std::function<void(THttpClosing why, const std::string& peer)>;
    // How long Stop waits for the replies of the requests under way.
    static constexpr std::chrono::milliseconds StopWait{1000};

    THttpServer(THandler handler, TClosingSink closing);
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    // Throws std::runtime_error naming the address, the port and the reason when it cannot listen.
    void Start(const THttpListen& listen);
    // Stops listening, lets the requests under way send their replies (for at most StopWait), then closes
    // every connection. Idempotent.
    void Stop();
    // The port listened on, 0 while not listening.
    uint16_t LocalPort() const { return FLocalPort; }

private:
    const THandler FHandler;
    const TClosingSink FClosing;
    std::unique_ptr<THttpService> FService;
    uint16_t FLocalPort = 0;
};
