#pragma once
// Conditions of the file system for tests of files written: what a directory holds, descriptors open,
// whether permissions apply, and writes that fail as on a full disk.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <iterator>

namespace testsupport {

inline size_t EntryCount(const std::filesystem::path& directory)
{
    return static_cast<size_t>(
        std::distance(std::filesystem::directory_iterator(directory), std::filesystem::directory_iterator()));
}

inline size_t OpenDescriptorCount()
{
    return EntryCount("/proc/self/fd");
}

// Root ignores directory permissions, so read-only directory tests only mean something without it.
inline bool PermissionsApply()
{
    return ::geteuid() != 0;
}

// While alive, no file of this process may grow beyond maxBytes: writes past it fail with EFBIG,
// as on a full disk, whoever the user is.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t maxBytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = FOld;
        limited.rlim_cur = maxBytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        ::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    sighandler_t FOldHandler;
};

}  // namespace testsupport
