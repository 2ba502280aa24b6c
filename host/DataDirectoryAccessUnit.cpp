#include "host/DataDirectoryAccessUnit.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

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
        warnings.push_back(what + " " + path + " can be written by other users (mode " + ModeText(info.st_mode) +
                           ", group " + GroupName(info.st_gid) +
                           "): they could change the options and the logs; remove the write bits: chmod go-w " + path);
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        warnings.push_back(what + " " + path + " belongs to user " + UserName(info.st_uid) + ", not to " +
                           UserName(::geteuid()) +
                           " who runs the program: that user can change the options "
                           "and the logs");
}

}  // namespace

std::vector<std::string> DataDirectoryExposure(const std::string& dataDir)
{
    std::vector<std::string> warnings;
    AddExposure("data directory", dataDir, warnings);
    AddExposure("options file", dataDir + "Option.ini", warnings);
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
        reason = "a system directory";
    else if (::access(executableDir.c_str(), W_OK) != 0)
        reason = "a directory this user cannot write";
    if (reason.empty())
        return {};
    return "the data directory would be the program's own directory " + executableDir + ", " + reason +
           ": start it with --data-dir DIR (the service uses /var/lib/kx720hand) or --user-data-dir";
}
