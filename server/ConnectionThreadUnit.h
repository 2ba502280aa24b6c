#pragma once
#include <cstdint>
#include <functional>

// A joinable thread with a stack of its own size for serving one connection; joined at the latest when
// destroyed.
class TConnectionThread {
public:
    TConnectionThread() = default;
    TConnectionThread(const TConnectionThread&) = delete;
    TConnectionThread& operator=(const TConnectionThread&) = delete;
    ~TConnectionThread() { Join(); }

    // Runs body on the new thread; throws std::system_error when no thread can be created.
    void Start(std::function<void()> body);
    void Join();
    // Joins the thread only if it has ended already; whether it is joined (or was never started).
    bool TryJoin();

private:
    // The system's handle of the thread.
    std::uintptr_t FHandle = 0;
    bool FStarted = false;
};
