#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <string>

#include "common/WorkerThreadUnit.h"
#include "endpoint/HandOperationStatisticsUnit.h"
#include "endpoint/HttpRouterUnit.h"
#include "server/HttpServerUnit.h"
#include "server/ThrottledLogUnit.h"

class THttpOption;
class TRequestServer;
class TServerOption;

// The HTTP endpoint as the program runs it: the router on the program's own services (the one hand
// operation path, the register, the day log, the reader as the machine shows it) behind the server, guarded
// by [Http] and the [Server] limits. Listens to every finished hand operation while it runs.
class THttpEndpoint {
public:
    THttpEndpoint();
    ~THttpEndpoint();
    THttpEndpoint(const THttpEndpoint&) = delete;
    THttpEndpoint& operator=(const THttpEndpoint&) = delete;

    // Does nothing when http.Enabled is false. Returns "" once listening, else one line saying why not (the
    // PMS port serves all the same).
    std::string Start(const THttpOption& http, const TServerOption& server, int32_t pmsPort,
                      const std::string& readerName);
    // Stops serving and listening to operations; waits for the requests under way. Idempotent.
    void Stop();
    // The port listened on, 0 while not listening.
    uint16_t LocalPort() const { return FServer ? FServer->LocalPort() : 0; }
    // The PMS port's server, whose connection counts /metrics shows: set once it listens, nullptr before it
    // goes. Without one the counts are 0.
    void SetConnectionSource(const TRequestServer* server);

private:
    void WatchReader();
    // The day log's throttled entry of a connection closed without an answer.
    void LogClosing(THttpClosing why, const std::string& peer, std::chrono::milliseconds deadline);

    const std::chrono::system_clock::time_point FStartTime;
    THandOperationStatistics FStatistics;
    TThrottledLog FRefusals;
    std::unique_ptr<THttpRouter> FRouter;
    std::unique_ptr<THttpServer> FServer;
    std::mutex FConnectionSourceLock;
    const TRequestServer* FConnectionSource = nullptr;  // guarded by FConnectionSourceLock
    // The reader as last seen by the watcher thread, so that no request waits for a look at the machine.
    mutable std::mutex FReaderLock;
    std::condition_variable FReaderWake;
    TReaderPresence FReader;
    std::string FReaderName;  // [Reader] Device, set before the watcher starts
    TWorkerThread FReaderWatcher{FReaderLock, FReaderWake};
};
