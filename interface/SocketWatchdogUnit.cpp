#include "interface/SocketWatchdogUnit.h"

#include <algorithm>

TSocketWatchdog::~TSocketWatchdog()
{
    {
        const std::lock_guard lock(FLock);
        FEnding = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TSocketWatchdog::Arm(TSocketHandle socket, TClock::time_point deadline)
{
    {
        const std::lock_guard lock(FLock);
        FSocket = socket;
        FDeadline = deadline;
        FShut = false;
        if (!FThread.joinable())
            FThread = std::thread([this] { Run(); });
    }
    FWake.notify_all();
}

bool TSocketWatchdog::Disarm()
{
    const std::lock_guard lock(FLock);
    FSocket = NoSocket;
    return FShut;
}

void TSocketWatchdog::CutAt(TClock::time_point at)
{
    {
        const std::lock_guard lock(FLock);
        FCutAt = at;
    }
    FWake.notify_all();
}

bool TSocketWatchdog::CutPassed()
{
    const std::lock_guard lock(FLock);
    return TClock::now() >= FCutAt;
}

void TSocketWatchdog::Run()
{
    std::unique_lock lock(FLock);
    while (!FEnding) {
        if (FSocket == NoSocket) {
            FWake.wait(lock);
            continue;
        }
        const TClock::time_point end = std::min(FDeadline, FCutAt);
        if (TClock::now() < end) {
            FWake.wait_until(lock, end);
            continue;
        }
        // Under the lock, so that Disarm returns only after it: the socket is still its user's.
        WakeSocket(FSocket);
        FShut = true;
        FSocket = NoSocket;
    }
}
