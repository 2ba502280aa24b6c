#include "common/TimedMutexUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Whether another thread gets the mutex within wait while this one holds it.
template <typename TMutex>
bool AnotherThreadGetsIt(TMutex& mutex, std::chrono::milliseconds wait)
{
    return std::async(std::launch::async,
                      [&] {
                          const bool got = mutex.try_lock_for(wait);
                          if (got)
                              mutex.unlock();
                          return got;
                      })
        .get();
}

TEST(TimedMutex, AnotherThreadGivesUpWhileItIsHeldAndGetsItOnceItIsFree)
{
    TTimedMutex mutex;
    {
        const std::lock_guard held(mutex);
        EXPECT_FALSE(AnotherThreadGetsIt(mutex, 20ms));
        EXPECT_FALSE(mutex.try_lock()) << "not recursive";
    }
    EXPECT_TRUE(AnotherThreadGetsIt(mutex, 0ms));
}

TEST(TimedMutex, TheRecursiveOneIsFreeOnlyAfterAsManyUnlocksAsLocks)
{
    TRecursiveTimedMutex mutex;
    mutex.lock();
    ASSERT_TRUE(mutex.try_lock_for(0ms));
    mutex.unlock();
    EXPECT_FALSE(AnotherThreadGetsIt(mutex, 20ms));
    mutex.unlock();
    EXPECT_TRUE(AnotherThreadGetsIt(mutex, 0ms));
}

TEST(TimedMutex, AWaiterGetsItWhenItIsReleased)
{
    TTimedMutex mutex;
    std::unique_lock held(mutex);
    std::future<bool> waiter = std::async(std::launch::async, [&] { return AnotherThreadGetsIt(mutex, 30s); });
    held.unlock();
    EXPECT_TRUE(waiter.get());
}

}  // namespace
