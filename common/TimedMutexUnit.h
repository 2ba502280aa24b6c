#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A mutex whose lock can give up after a time, built on std::mutex and std::condition_variable. libstdc++'s
// own timed mutexes wait in pthread_mutex_clocklock, which ThreadSanitizer does not see, so it takes their
// unlocks for unlocks of a mutex nobody holds. Recursive: the thread holding it may lock it again, and must
// unlock it as often. Meets the standard's TimedLockable, so std::unique_lock and std::lock_guard take it.
template <bool Recursive>
class TBasicTimedMutex {
public:
    void lock()
    {
        std::unique_lock guard(FState);
        FFree.wait(guard, [this] { return Takeable(); });
        Take();
    }
    bool try_lock()
    {
        const std::lock_guard guard(FState);
        if (!Takeable())
            return false;
        Take();
        return true;
    }
    template <typename TRep, typename TPeriod>
    bool try_lock_for(const std::chrono::duration<TRep, TPeriod>& wait)
    {
        return try_lock_until(std::chrono::steady_clock::now() + wait);
    }
    template <typename TClock, typename TDuration>
    bool try_lock_until(const std::chrono::time_point<TClock, TDuration>& until)
    {
        std::unique_lock guard(FState);
        if (!FFree.wait_until(guard, until, [this] { return Takeable(); }))
            return false;
        Take();
        return true;
    }
    void unlock()
    {
        const std::lock_guard guard(FState);
        if (--FDepth == 0) {
            FOwner = {};
            FFree.notify_one();
        }
    }

private:
    bool Takeable() const { return FDepth == 0 || (Recursive && FOwner == std::this_thread::get_id()); }
    void Take()
    {
        FOwner = std::this_thread::get_id();
        ++FDepth;
    }

    std::mutex FState;
    std::condition_variable FFree;
    std::thread::id FOwner;
    unsigned FDepth = 0;
};

using TTimedMutex = TBasicTimedMutex<false>;
using TRecursiveTimedMutex = TBasicTimedMutex<true>;
