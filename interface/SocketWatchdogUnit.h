#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "interface/SocketUnit.h"

// Wakes a socket whose use outlives its deadline, so that a call blocked on it (a database client waiting
// for a server that stopped answering, whose kernel still acknowledges) fails instead of waiting for ever. One
// use at a time; its thread starts at the first Arm. Thread-safe.
class TSocketWatchdog {
public:
    using TClock = std::chrono::steady_clock;

    TSocketWatchdog() = default;
    ~TSocketWatchdog();
    TSocketWatchdog(const TSocketWatchdog&) = delete;
    TSocketWatchdog& operator=(const TSocketWatchdog&) = delete;

    // Watches socket until Disarm: at deadline, or at the moment CutAt gave when that is sooner, wakes it.
    void Arm(TSocketHandle socket, TClock::time_point deadline);
    // Ends the watch; true when the socket was woken. Once it returns, the socket is no longer touched.
    bool Disarm();
    // Every watch, the one under way and those to come, ends by at (until a later call moves it).
    void CutAt(TClock::time_point at);
    // The moment CutAt gave has come.
    bool CutPassed();

private:
    void Run();

    std::mutex FLock;
    std::condition_variable FWake;
    TSocketHandle FSocket = NoSocket;
    TClock::time_point FDeadline{};
    TClock::time_point FCutAt = TClock::time_point::max();
    bool FShut = false;
    bool FEnding = false;
    std::thread FThread;
};
