#include "host/DataDirectoryAccessUnit.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "common/TranslationUnit.h"

namespace {

std::string UserName(uid_t uid)
{
    const passwd* user = ::getpwuid(uid);
    return user ? user->pw_name : "#" + std::to_string(uid);
}

std::string GroupName(gid_t gid)
{
    const group* found = ::getgrgid(gid);
    return found ? found->gr_name : "#" + std::to_string(gid);
}

std::string ModeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

void AddExposure(const std::string& what, const std::string& path, std::vector<std::string>& warnings)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return;
    const bool ownUserGroup = GroupName(info.st_gid) == UserName(info.st_uid);
    if ((info.st_mode & S_IWOTH) || ((info.st_mode & S_IWGRP) && !ownUserGroup))
        // TRANSLATORS: %1 is "data directory" or "options file", %2 its path, %3 an octal mode, %4 a group.
        warnings.push_back(Format(Tr("%1 %2 can be written by other users (mode %3, group %4): they could change the "
                                     "options and the logs; remove the write bits: chmod go-w %2"),
                                  what, path, ModeText(info.st_mode), GroupName(info.st_gid)));
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        warnings.push_back(Format(Tr("%1 %2 belongs to user %3, not to %4 who runs the program: that user can change "
                                     "the options and the logs"),
                                  what, path, UserName(info.st_uid), UserName(::geteuid())));
}

}  // namespace

std::vector<std::string> DataDirectoryExposure(const std::string& dataDir)
{
    std::vector<std::string> warnings;
    AddExposure(Tr("data directory"), dataDir, warnings);
    AddExposure(Tr("options file"), dataDir + "Option.ini", warnings);
    return warnings;
}

std::string ExecutableDirectoryProblem(const std::string& executableDir)
{
    bool system = false;
    for (const char* programDirectory :
         {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin", "/bin", "/sbin"}) {
        std::error_code missing;
        system = system || std::filesystem::equivalent(executableDir, programDirectory, missing);
    }
    std::string reason;
    if (system)
        reason = Tr("a system directory");
    else if (::access(executableDir.c_str(), W_OK) != 0)
        reason = Tr("a directory this user cannot write");
    if (reason.empty())
        return {};
    // TRANSLATORS: %2 says why the directory is refused: "a system directory" or "a directory this user cannot write".
    return Format(Tr("the data directory would be the program's own directory %1, %2: start it with --data-dir DIR "
                     "(the service uses /var/lib/kx720hand) or --user-data-dir"),
                  executableDir, reason);
}
