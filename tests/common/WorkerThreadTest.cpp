#include "common/WorkerThreadUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// A worker whose loop counts its rounds and otherwise waits for a day or a stop, as the daily workers do.
struct TCountingWorker {
    std::mutex Lock;
    std::condition_variable Wake;
    int Rounds = 0;
    bool Running = false;  // guarded by Lock
    TWorkerThread Worker{Lock, Wake};

    void Start()
    {
        Worker.Start([this] {
            std::unique_lock lock(Lock);
            Running = true;
            Wake.notify_all();
            do
                ++Rounds;
            while (!Wake.wait_for(lock, 24h, [this] { return Worker.Stopping(); }));
        });
    }
    void WaitUntilRunning()
    {
        std::unique_lock lock(Lock);
        Wake.wait(lock, [this] { return Running; });
    }
};

TEST(WorkerThread, AStopWakesTheWaitingLoopAndJoinsItAndTheWorkerStartsAgain)
{
    TCountingWorker counting;
    counting.Start();
    counting.WaitUntilRunning();
    counting.Worker.Stop();
    EXPECT_EQ(counting.Rounds, 1);

    counting.Start();
    EXPECT_TRUE(counting.Worker.Stop(24h));
    EXPECT_EQ(counting.Rounds, 2) << "a stop ends the loop it was asked for; the next start runs anew";
}

TEST(WorkerThread, AStopBeforeTheStartLetsTheLoopRunOneRound)
{
    TCountingWorker counting;
    EXPECT_TRUE(counting.Worker.Stop(0ms)) << "no thread to wait for";
    counting.Start();
    EXPECT_TRUE(counting.Worker.Stop(24h));
    EXPECT_EQ(counting.Rounds, 1);
}

TEST(WorkerThread, ABoundedStopGivesUpOnABusyLoopAndALaterStopJoinsIt)
{
    std::mutex lock;
    std::condition_variable wake;
    bool release = false;  // guarded by lock
    bool ended = false;
    {
        TWorkerThread worker(lock, wake);
        // Busy with a work of its own, which no stop cuts short.
        worker.Start([&] {
            std::unique_lock guard(lock);
            wake.wait(guard, [&] { return release; });
            ended = true;
        });
        EXPECT_FALSE(worker.Stop(10ms));
        {
            const std::lock_guard guard(lock);
            release = true;
        }
        wake.notify_all();
        // The destructor stops and joins it.
    }
    EXPECT_TRUE(ended);
}

}  // namespace
