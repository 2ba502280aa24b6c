/*
 * Ties the listener, the connection table and the request handler together. Accepted sockets go
 * from the listener's thread into the table, which runs ServeConnection for each connection to
 * read requests and pass them to the handler in turn. The table must be started before the
 * listener and stopped after it, as the listener admits into it for as long as it runs.
 */
#include "server/RequestServerUnit.h"

#include <algorithm>
#include <utility>

#include "admin/LogFileUnit.h"
#include "common/PeerFilterUnit.h"

// FEvents is built from the member FDiagnostics, because the parameter has already been moved
// from.
TRequestServer::TRequestServer(TRequestHandler handler, TDiagnosticSink diagnostics,
                               std::chrono::milliseconds stopGracePeriod)
    : FHandler(std::move(handler))
    , FDiagnostics(std::move(diagnostics))
    , FEvents(FDiagnostics)
    , FStopGracePeriod(stopGracePeriod)
    , FConnections(FEvents, [this](TConnectionTable::TEntry& entry) { ServeConnection(entry); })
    , FListener(FEvents)
{
}

TRequestServer::~TRequestServer()
{
    Deactivate();
}

void TRequestServer::Activate(int32_t port, const TServerOption& edge,
                              std::optional<std::chrono::milliseconds> requestTimeout)
{
    TConnectionTable::TLimits limits;
    limits.RequestTimeout = requestTimeout.value_or(edge.RequestTimeout());
    // At least 1: a setting of 0 or -5 becomes 1, where a bare cast would turn -5 into a huge
    // limit.
    limits.MaxConnections = static_cast<std::size_t>(std::max(edge.MaxConnections, 1));
    limits.MaxConnectionsPerPeer = static_cast<std::size_t>(std::max(edge.MaxConnectionsPerPeer, 1));
    limits.PriorityPeers = TPeerFilter::Parse(edge.PriorityPeers, nullptr, TEmptyPeerList::Nobody);
    // The limits are in place before the first connection is accepted.
    FConnections.Start(limits);
    try {
        FListener.Start(port, edge.ListenAddress, TPeerFilter::Parse(edge.AllowedPeers),
                        [this](TSocketHandle socket, const asio::ip::address& peer, uint16_t peerPort) {
                            FConnections.Admit(socket, peer, peerPort, MaxRequestBytes);
                        });
    } catch (...) {
        // The table is already running but the listener is not, so Deactivate would return early;
        // the table is stopped here instead.
        FConnections.BeginStopping();
        FConnections.Stop(FStopGracePeriod, {});
        throw;
    }
}

TRequestServer::TStatistics TRequestServer::Statistics() const
{
    TStatistics statistics;
    statistics.Open = FConnections.Open();
    statistics.Refused = FListener.Refused() + FConnections.Refused();
    statistics.Evicted = FConnections.Evicted();
    statistics.TimedOut = FConnections.TimedOut();
    return statistics;
}

void TRequestServer::Deactivate()
{
    if (!Active())
        return;
    // The table is told first, then the listener's thread is joined so that nothing more is
    // admitted, and only then are the connections waited for.
    FConnections.BeginStopping();
    FListener.Stop();
    FConnections.Stop(FStopGracePeriod, [this](std::size_t busy) {
        if (FDiagnostics)
            FDiagnostics("接口监听服务器停止时仍有 " + std::to_string(busy) + " 个连接在处理请求，等待其结束");
    });
    FEvents.Flush();
}

void TRequestServer::ServeConnection(TConnectionTable::TEntry& entry)
{
    TServerConnection& connection = *entry.Connection;
    std::string bytes;
    bool keepOpen = true;
    while (keepOpen) {
        if (!connection.ReadRequest(bytes) || !FConnections.BeginHandling(entry))
            break;  // peer gone, request too long, too late, or server stopping: no response
        try {
            const TLogWorkScope work;
            keepOpen = FHandler(connection, bytes);
        } catch (...) {
            keepOpen = false;
        }
        // The wait is skipped once the handler has declined to keep the connection or has thrown.
        keepOpen = keepOpen && FConnections.WaitForNextRequest(entry);
    }
}
