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

// The endpoint's network side: listens, applies the peer list, the limits and the request deadline, reads
// whole requests and writes the handler's replies. Knows nothing of paths. One thread per connection, so a
// request that waits for a tag holds up no other.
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

    struct TState;

private:
    std::unique_ptr<TState> FState;
    uint16_t FLocalPort = 0;
};
