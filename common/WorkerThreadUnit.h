#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A thread that runs its owner's loop until stopped. The owner keeps the lock and the condition the loop
// waits on (they may guard more of its state); the loop ends when Stopping() says so, checked with the lock
// held. Declare it after everything the loop uses, so that it is stopped before those go.
class TWorkerThread {
public:
    TWorkerThread(std::mutex& lock, std::condition_variable& wake);
    // Stop().
    ~TWorkerThread();
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

    // Starts loop on a thread of its own unless one runs. A stop asked for before it keeps holding, so such a
    // loop runs one round only.
    void Start(std::function<void()> loop);
    // True once a stop was asked for and until the thread was joined; call with the lock held.
    bool Stopping() const;
    // Asks the loop to end, wakes it and waits for it; the worker may be started again afterwards.
    void Stop();
    // The same, waiting at most wait: false, the thread still running, when its loop has not ended by then.
    bool Stop(std::chrono::milliseconds wait);

private:
    void AskToStop();
    void Join();

    std::mutex& FLock;
    std::condition_variable& FWake;
    bool FStopping = false;  // guarded by FLock
    bool FEnded = false;     // guarded by FLock
    std::thread FThread;
};
