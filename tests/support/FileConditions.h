#pragma once
// Conditions of the file system for tests of files written: what a directory holds, descriptors open,
// permission bits, whether permissions apply, the umask, and writes that fail as on a full disk.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// The permission bits of the file itself (a symbolic link is not followed); 0 when it does not exist.
inline mode_t PermissionBits(const std::filesystem::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// While alive, the process's file creation mask is mask (as a service's UMask= sets it).
class TUmask {
public:
    explicit TUmask(mode_t mask)
        : FOld(::umask(mask))
    {
    }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;
    ~TUmask() { ::umask(FOld); }

private:
    mode_t FOld;
};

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
