#include "server/ConnectionThreadUnit.h"

#include <pthread.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

namespace {

// Ample for a handler with its device and record store calls, and small enough to stay in the C
// library's stack cache, so that a connection per request does not map, fault in and unmap a fresh
// 8 MiB stack every time (about a third of the throughput).
constexpr std::size_t ConnectionStackBytes = 1024 * 1024;

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

pthread_t Thread(std::uintptr_t handle)
{
    pthread_t thread{};
    std::memcpy(&thread, &handle, sizeof thread);
    return thread;
}

// An exception escaping the body ends the process, as with std::thread.
void* Run(void* body) noexcept
{
    const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
    (*owned)();
    return nullptr;
}

}  // namespace

void TConnectionThread::Start(std::function<void()> body)
{
    auto handedOver = std::make_unique<std::function<void()>>(std::move(body));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, ConnectionStackBytes);
    pthread_t thread{};
    const int error = pthread_create(&thread, &attributes, &Run, handedOver.get());
    pthread_attr_destroy(&attributes);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_create");
    FHandle = 0;
    std::memcpy(&FHandle, &thread, sizeof thread);
    handedOver.release();
    FStarted = true;
}

void TConnectionThread::Join()
{
    if (FStarted)
        pthread_join(Thread(FHandle), nullptr);
    FStarted = false;
}

bool TConnectionThread::TryJoin()
{
    if (FStarted && pthread_tryjoin_np(Thread(FHandle), nullptr) != 0)
        return false;
    FStarted = false;
    return true;
}
