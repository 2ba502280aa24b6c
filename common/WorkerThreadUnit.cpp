/*
 * Runs a loop on a thread and ends it through two flags: a stop request sets FStopping and wakes
 * the loop, and the thread sets FEnded once the loop has returned. Joining withdraws the request,
 * so that the worker can be started again.
 */
#include "common/WorkerThreadUnit.h"

#include <utility>

TWorkerThread::TWorkerThread(std::mutex& lock, std::condition_variable& wake)
    : FLock(lock)
    , FWake(wake)
{
}

TWorkerThread::~TWorkerThread()
{
    Stop();
}

void TWorkerThread::Start(std::function<void()> loop)
{
    if (FThread.joinable())
        return;
    {
        const std::lock_guard lock(FLock);
        // Reset before the thread exists, or a timed Stop could take the previous run's end for
        // this one's.
        FEnded = false;
    }
    FThread = std::thread([this, loop = std::move(loop)] {
        loop();
        const std::lock_guard lock(FLock);
        FEnded = true;
        FWake.notify_all();
    });
}

bool TWorkerThread::Stopping() const
{
    return FStopping;
}

void TWorkerThread::Stop()
{
    AskToStop();
    Join();
}

bool TWorkerThread::Stop(std::chrono::milliseconds wait)
{
    AskToStop();
    if (!FThread.joinable())
        return true;
    {
        std::unique_lock lock(FLock);
        // A join has no time limit, so the wait is for FEnded; after a timeout the request still
        // holds and a later Stop can join.
        if (!FWake.wait_for(lock, wait, [this] { return FEnded; }))
            return false;
    }
    Join();
    return true;
}

void TWorkerThread::AskToStop()
{
    {
        const std::lock_guard lock(FLock);
        FStopping = true;
    }
    FWake.notify_all();
}

void TWorkerThread::Join()
{
    if (!FThread.joinable())
        return;
    FThread.join();
    const std::lock_guard lock(FLock);
    FStopping = false;
}
