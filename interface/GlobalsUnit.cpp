#include "interface/GlobalsUnit.h"

#include <condition_variable>
#include <mutex>

int32_t InterfaceKind = 0;
std::atomic<bool> KeepConnection{false};
std::atomic<bool> ServerStopping{false};

namespace {

std::mutex StoppingLock;
std::condition_variable StoppingBegun;

}  // namespace

void SetServerStopping(bool stopping)
{
    {
        std::lock_guard guard(StoppingLock);
        ServerStopping = stopping;
    }
    if (stopping)
        StoppingBegun.notify_all();
}

void PauseUnlessStopping(std::chrono::milliseconds pause)
{
    std::unique_lock lock(StoppingLock);
    StoppingBegun.wait_for(lock, pause, [] { return ServerStopping.load(); });
}
