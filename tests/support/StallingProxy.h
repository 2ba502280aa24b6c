#pragma once
// A TCP proxy on a free loopback port standing in for a database that stops answering: it forwards every
// connection to a target port until Stall(), then holds every connection, old and new, open without reading
// or answering anything (the kernel still acknowledges, so neither time-outs of the client's TCP nor
// keep-alives end them), until Resume(), which forwards again (the connections accepted meanwhile stay held).
// Without a target it is a black hole from the start. Stopped, its connections closed, when destroyed.

#include <atomic>
#include <cstdint>
#include <thread>

namespace testsupport {

class TStallingProxy {
public:
    // target 0: no target, stalled from the start.
    explicit TStallingProxy(uint16_t target = 0);
    ~TStallingProxy();
    TStallingProxy(const TStallingProxy&) = delete;
    TStallingProxy& operator=(const TStallingProxy&) = delete;

    uint16_t Port() const { return FPort; }
    void Stall() { FStalled = true; }
    void Resume() { FStalled = false; }
    // Connections accepted so far.
    int Accepted() const { return FAccepted; }

private:
    void Run();

    const uint16_t FTarget;
    int FListener = -1;
    int FWake[2] = {-1, -1};
    uint16_t FPort = 0;
    std::atomic<bool> FStalled;
    std::atomic<int> FAccepted{0};
    std::thread FThread;
};

}  // namespace testsupport
