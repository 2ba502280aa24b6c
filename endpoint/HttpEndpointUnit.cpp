#include "endpoint/HttpEndpointUnit.h"

#include <algorithm>
#include <stdexcept>

#include "admin/HttpOptionUnit.h"
#include "admin/LogFileUnit.h"
#include "admin/ServerOptionUnit.h"
#include "common/SecondsTextUnit.h"
#include "hand/HandOperationUnit.h"
#include "register/HandRegisterUnit.h"
#include "endpoint/ProcessMetricsUnit.h"
#include "hand/ReaderProbeUnit.h"
#include "server/RequestServerUnit.h"

namespace {

// How often the watcher looks at the machine for the reader.
constexpr std::chrono::milliseconds ReaderLookInterval{1000};

TReaderPresence LookForReader(const std::string& readerName)
{
    const TReaderProbe probe = ProbeReader(readerName);
    const bool present = probe.State != TReaderProbe::TState::NotFound;
    const std::string name = !readerName.empty() ? readerName : probe.Names.empty() ? "" : probe.Names.front();
    return {present, probe.Device, VirtualReaderInUse(readerName), name,
            present ? std::vector<std::string>{} : probe.Present};
}

}  // namespace

// The start time is taken here, so a later Stop and Start does not reset it.
THttpEndpoint::THttpEndpoint()
    : FStartTime(std::chrono::system_clock::now())
    , FRefusals(AddLogEntry)
{
}

THttpEndpoint::~THttpEndpoint()
{
    // Destroying a thread that is still joinable would terminate the program. After an earlier
    // Stop this returns at once.
    Stop();
}

void THttpEndpoint::SetConnectionSource(const TRequestServer* server)
{
    // The Connections callback holds this lock while it queries the server, so once a null has
    // been set, no request still uses the former server.
    std::lock_guard guard(FConnectionSourceLock);
    FConnectionSource = server;
}

std::string THttpEndpoint::Start(const THttpOption& http, const TServerOption& server, int32_t pmsPort,
                                 const std::string& readerName)
{
    if (!http.Enabled || FServer)
        return {};
    FReaderName = readerName;
    FReader = LookForReader(FReaderName);
    THttpServices services;
    services.RunOperation = RunHandOperation;
    services.Statistics = [this] { return FStatistics.Snapshot(); };
    services.Reader = [this] {
        std::lock_guard guard(FReaderLock);
        return FReader;
    };
    services.Register = [] { return HandRegister; };
    services.Repeat = [] { return HandRepeat; };
    services.Connections = [this] {
        std::lock_guard guard(FConnectionSourceLock);
        if (!FConnectionSource)
            return TConnectionCounts{};
        const TRequestServer::TStatistics statistics = FConnectionSource->Statistics();
        return TConnectionCounts{statistics.Open, statistics.Refused, statistics.Evicted, statistics.TimedOut};
    };
    services.LogBytesToday = [] { return LogFile ? LogFile->BytesToday() : 0; };
    services.Process = ReadProcessFigures;
    services.LogRefusal = [this](const std::string& peer, const std::string& text) { FRefusals.Add(peer, text); };
    services.StartTime = FStartTime;
    services.Version = KX720_VERSION;
    services.PmsPort = pmsPort;
    FRouter = std::make_unique<THttpRouter>(std::move(services), http.Token, http.AllowedHosts);
    const std::chrono::milliseconds deadline = server.RequestTimeout();
    FServer = std::make_unique<THttpServer>(
        [this](const THttpRequest& request) { return FRouter->Handle(request); },
        [this, deadline](THttpClosing why, const std::string& peer) { LogClosing(why, peer, deadline); });
    THttpListen listen;
    listen.Address = http.ListenAddress;
    listen.AllowedPeers = http.AllowedPeers.empty() ? server.AllowedPeers : http.AllowedPeers;
    listen.MaxConnections = static_cast<unsigned>(std::max(server.MaxConnections, 1));
    listen.MaxConnectionsPerPeer = static_cast<unsigned>(std::max(server.MaxConnectionsPerPeer, 1));
    listen.IdleTimeout = deadline;
    listen.RequestDeadline = deadline;
    listen.Port = http.Port;
    try {
        FServer->Start(listen);
    } catch (const std::exception& error) {
        FServer.reset();
        FRouter.reset();
        AddLogEntry(error.what());
        return error.what();
    }
    SetHandOperationListener([this](const THandOperationRecord& record) { FStatistics.Add(record); });
    FReaderWatcher.Start([this] { WatchReader(); });
    return {};
}

void THttpEndpoint::Stop()
{
    if (!FServer)
        return;
    FServer->Stop();
    SetHandOperationListener({});
    FReaderWatcher.Stop();
    FRefusals.Flush();
    FServer.reset();
    FRouter.reset();
}

void THttpEndpoint::LogClosing(THttpClosing why, const std::string& peer, std::chrono::milliseconds deadline)
{
    switch (why) {
    case THttpClosing::NotAllowed:
        FRefusals.Add("refused " + peer, "拒绝 " + peer + " 的 HTTP 连接：不在 AllowedPeers 中");
        return;
    case THttpClosing::NoRoom:
        FRefusals.Add("busy " + peer, "HTTP 连接数已达上限，且都在处理请求，关闭 " + peer + " 的新连接");
        return;
    case THttpClosing::GaveWay:
        FRefusals.Add("evicted " + peer, "HTTP 连接数已达上限，关闭 " + peer + " 等待最久、尚未送完请求的连接");
        return;
    case THttpClosing::Late:
        FRefusals.Add("late " + peer, peer + " 的 HTTP 连接未在 " + SecondsText(deadline) + " 秒内送完请求，已关闭");
        return;
    }
}

void THttpEndpoint::WatchReader()
{
    std::unique_lock guard(FReaderLock);
    while (!FReaderWake.wait_for(guard, ReaderLookInterval, [this] { return FReaderWatcher.Stopping(); })) {
        guard.unlock();
        const TReaderPresence reader = LookForReader(FReaderName);
        guard.lock();
        FReader = reader;
    }
}
