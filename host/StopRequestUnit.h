#pragma once
#include <cstdint>
#include <memory>

// The system's requests to stop the program (SIGINT and SIGTERM on Linux), held from construction for this
// object alone to deliver: no thread is interrupted by them. Make one, before any other thread exists, since
// threads started later inherit the hold.
class TStopRequests {
public:
    TStopRequests();
    ~TStopRequests();
    TStopRequests(const TStopRequests&) = delete;
    TStopRequests& operator=(const TStopRequests&) = delete;

    // Blocks until a stop is requested.
    void Wait();
    // A descriptor that turns readable when a stop is requested, for an event loop's notifier (Qt's
    // QSocketNotifier); the object owns it.
    std::intptr_t ReadableDescriptor();

private:
    struct THeld;
    std::unique_ptr<THeld> FHeld;
};
