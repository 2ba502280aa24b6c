/*
 * The open and close defined here stand in front of the C library's and pass each call on to the
 * next definition. Successful opens of paths that begin with /dev/hidraw are recorded in one
 * shared NodeTrace, and a close looks its descriptor up there, so descriptors of other files pass
 * through uncounted. The two query functions read the same mutex-guarded maps.
 */
#include "tests/support/HidrawNodeTrace.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>

namespace kx720 {

namespace {

class NodeTrace {
public:
    void Opened(int fd, const std::string& node)
    {
        DropQueuedInput(fd);
        std::lock_guard<std::mutex> lock(FMutex);
        // The count before this open decides: open twice, close both, open again makes two first
        // opens.
        if (FOpenCount[node]++ == 0)
            ++FFirstOpens[node];
        FNodeOf[fd] = node;
    }

    void Closing(int fd)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        const auto found = FNodeOf.find(fd);
        if (found == FNodeOf.end())
            return;
        --FOpenCount[found->second];
        FNodeOf.erase(found);
    }

    int FirstOpens(const std::string& node)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FFirstOpens[node];
    }

    int OpenDescriptors(const std::string& node)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FOpenCount[node];
    }

private:
    static void DropQueuedInput(int fd)
    {
        // Without O_NONBLOCK the read on an empty queue would wait; with it the loop ends, and the
        // old flags are put back.
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        char discarded[64];
        while (::read(fd, discarded, sizeof discarded) > 0) {
        }
        ::fcntl(fd, F_SETFL, flags);
    }

    std::mutex FMutex;
    std::map<std::string, int> FOpenCount;
    std::map<std::string, int> FFirstOpens;
    std::map<int, std::string> FNodeOf;
};

NodeTrace& Trace()
{
    // Built on first use, because open may be called before the globals of this file would be
    // constructed.
    static NodeTrace trace;
    return trace;
}

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

int FirstOpens(const std::string& node)
{
    return Trace().FirstOpens(node);
}
int OpenDescriptors(const std::string& node)
{
    return Trace().OpenDescriptors(node);
}

}  // namespace kx720

extern "C" int open(const char* path, int flags, ...)
{
    static const auto next = kx720::Next<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    const int fd = next(path, flags, mode);
    if (fd >= 0 && std::strncmp(path, "/dev/hidraw", 11) == 0)
        kx720::Trace().Opened(fd, path);
    return fd;
}

extern "C" int close(int fd)
{
    static const auto next = kx720::Next<int (*)(int)>("close");
    // The entry goes before the real close: once the number is free, another thread's open may get
    // it, and a late erase would remove the new entry.
    kx720::Trace().Closing(fd);
    return next(fd);
}
