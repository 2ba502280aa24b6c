#include "host/DataDirectoryAccessUnit.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "admin/LogFileUnit.h"
#include "common/TranslationUnit.h"
#include "interface/RecordStoreUnit.h"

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

// Whether path is owned by a user other than the running one and root.
bool OwnedByAnotherUser(const struct stat& info)
{
    return info.st_uid != ::geteuid() && info.st_uid != 0;
}

void AddWriteExposure(const std::string& what, const std::string& path, const struct stat& info,
                      std::vector<std::string>& warnings)
{
    const bool ownUserGroup = GroupName(info.st_gid) == UserName(info.st_uid);
    if ((info.st_mode & S_IWOTH) || ((info.st_mode & S_IWGRP) && !ownUserGroup))
        // TRANSLATORS: %1 is "data directory" or "options file", %2 its path, %3 an octal mode, %4 a group.
        warnings.push_back(Format(Tr("%1 %2 can be written by other users (mode %3, group %4): they could change the "
                                     "options and the logs; remove the write bits: chmod go-w %2"),
                                  what, path, ModeText(info.st_mode), GroupName(info.st_gid)));
}

// The directory of the service (or of another user) run as root or as someone else: what this run creates
// (a day log, Client.db) would be the runner's, and the owner's later runs could not write it.
void AddDirectoryOwner(const std::string& dataDir, const std::string& mode, std::vector<std::string>& warnings)
{
    struct stat info {};
    if (::stat(dataDir.c_str(), &info) != 0)
        return;
    AddWriteExposure(Tr("data directory"), dataDir, info, warnings);
    if (!OwnedByAnotherUser(info))
        return;
    const std::string owner = UserName(info.st_uid);
    // TRANSLATORS: %1 is a directory, %2 its owner, %3 the user running the program, %4 a command line.
    warnings.push_back(Format(Tr("data directory %1 belongs to user %2, not to %3 who runs the program: files this "
                                 "run creates there would be %3's, so that %2 could not write them, and %2 can "
                                 "change the options and the logs; run it as %2: %4"),
                              dataDir, owner, UserName(::geteuid()),
                              "sudo -u " + owner + " kx720hand " + mode + " --data-dir " + dataDir));
}

void AddFileExposure(const std::string& path, std::vector<std::string>& warnings)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return;
    const std::string what = Tr("options file");
    AddWriteExposure(what, path, info, warnings);
    if (OwnedByAnotherUser(info))
        warnings.push_back(Format(Tr("%1 %2 belongs to user %3, not to %4 who runs the program: that user can change "
                                     "the options and the logs"),
                                  what, path, UserName(info.st_uid), UserName(::geteuid())));
}

bool IsSystemProgramDirectory(const std::string& directory)
{
    bool system = false;
    for (const char* programDirectory :
         {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin", "/bin", "/sbin"}) {
        std::error_code missing;
        system = system || std::filesystem::equivalent(directory, programDirectory, missing);
    }
    return system;
}

}  // namespace

std::vector<std::string> DataDirectoryExposure(const std::string& dataDir, const std::string& mode)
{
    std::vector<std::string> warnings;
    AddDirectoryOwner(dataDir, mode, warnings);
    AddFileExposure(dataDir + "Option.ini", warnings);
    return warnings;
}

std::vector<std::string> UnwritableDataFiles(const std::string& dataDir, bool localRecordStore)
{
    std::vector<std::string> files = {TLogFile::DayFileName(dataDir)};
    if (localRecordStore) {
        const std::string store = TRecordStore::LocalFileName(dataDir);
        files.insert(files.end(), {store, store + "-wal", store + "-shm"});
    }
    std::vector<std::string> warnings;
    for (const std::string& file : files) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(file.c_str(), W_OK) == 0)
            continue;
        const std::string user = UserName(::geteuid());
        // TRANSLATORS: %1 is a file, %2 its owner, %3 an octal mode, %4 the user running the program.
        warnings.push_back(Format(Tr("%1 belongs to user %2 (mode %3) and %4 who runs the program cannot write it: "
                                     "what the program writes there is lost; give it back: sudo chown %4: %1"),
                                  file, UserName(info.st_uid), ModeText(info.st_mode), user));
    }
    return warnings;
}

std::string ExecutableDirectoryProblem(const std::string& executableDir)
{
    std::string reason;
    if (IsSystemProgramDirectory(executableDir))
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

std::string DataDirectoryProblem(const std::string& dataDir)
{
    if (!IsSystemProgramDirectory(dataDir))
        return {};
    return Format(Tr("the data directory %1 is a system directory: logs and options do not belong among the "
                     "programs; give --data-dir a directory of its own (the service uses /var/lib/kx720hand) or "
                     "use --user-data-dir"),
                  dataDir);
}
