/*
 * Looks up who owns a file and whether it can be written, as text for messages. Ids become names
 * through UserName and GroupName.
 */
#include "host/FileOwnerUnit.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string UserName(uid_t uid)
{
    const passwd* user = ::getpwuid(uid);
    // Copied into a string at once: getpwuid reuses its result's storage on the next call.
    return user ? user->pw_name : "#" + std::to_string(uid);
}

std::string GroupName(gid_t gid)
{
    const group* found = ::getgrgid(gid);
    return found ? found->gr_name : "#" + std::to_string(gid);
}

}  // namespace

std::optional<TFileOwner> FileOwnerOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    // The mask drops the file type bits: 0100644 becomes 0644.
    return TFileOwner{UserName(info.st_uid), GroupName(info.st_gid), static_cast<uint32_t>(info.st_mode & 07777),
                      info.st_uid != ::geteuid() && info.st_uid != 0};
}

std::string RunningUserName()
{
    return UserName(::geteuid());
}

std::string WriteRefusal(const std::string& path)
{
    if (::access(path.c_str(), W_OK) == 0)
        return {};
    return std::strerror(errno);
}
