#pragma once
// Fixtures shared by the admin tests: a private directory per test and ways to make writes fail.

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace admintest {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TTempDir {
public:
    TTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kx720-admin-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    ~TTempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(FPath, ignored);
    }
    const std::filesystem::path& Path() const { return FPath; }
    std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

inline std::string ReadFile(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& fileName, const std::string& content)
{
    std::ofstream(fileName, std::ios::binary | std::ios::trunc) << content;
}

inline size_t EntryCount(const std::filesystem::path& directory)
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(directory),
                                             std::filesystem::directory_iterator()));
}

inline size_t OpenDescriptorCount() { return EntryCount("/proc/self/fd"); }

// Root ignores directory permissions, so read-only directory tests only mean something without it.
inline bool PermissionsApply() { return ::geteuid() != 0; }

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

} // namespace admintest
