#include "host/DataDirectoryAccessUnit.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "admin/LogFileUnit.h"
#include "common/TranslationUnit.h"
#include "admin/SysOptionUnit.h"
#include "host/DataDirectoryDefaultUnit.h"
#include "host/FileOwnerUnit.h"
#include "interface/RecordStoreUnit.h"

namespace {

// The write bits of the group and of all other users.
constexpr uint32_t GroupWrite = 0020;
constexpr uint32_t OthersWrite = 0002;

std::string ModeText(uint32_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

void AddWriteExposure(const std::string& what, const std::string& path, const TFileOwner& owner,
                      std::vector<std::string>& warnings)
{
    const bool ownUserGroup = owner.Group == owner.User;
    if ((owner.Mode & OthersWrite) || ((owner.Mode & GroupWrite) && !ownUserGroup))
        // TRANSLATORS: %1 is "data directory" or "options file", %2 its path, %3 an octal mode, %4 a group.
        warnings.push_back(Format(Tr("%1 %2 can be written by other users (mode %3, group %4): they could change the "
                                     "options and the logs; remove the write bits: chmod go-w %2"),
                                  what, path, ModeText(owner.Mode), owner.Group));
}

// The directory of the service (or of another user) run as root or as someone else: what this run creates
// (a day log, Client.db) would be the runner's, and the owner's later runs could not write it.
void AddDirectoryOwner(const std::string& dataDir, const std::string& mode, std::vector<std::string>& warnings)
{
    const std::optional<TFileOwner> owner = FileOwnerOf(dataDir);
    if (!owner)
        return;
    AddWriteExposure(Tr("data directory"), dataDir, *owner, warnings);
    if (!owner->OtherUser)
        return;
    // TRANSLATORS: %1 is a directory, %2 its owner, %3 the user running the program, %4 a command line.
    warnings.push_back(Format(Tr("data directory %1 belongs to user %2, not to %3 who runs the program: files this "
                                 "run creates there would be %3's, so that %2 could not write them, and %2 can "
                                 "change the options and the logs; run it as %2: %4"),
                              dataDir, owner->User, RunningUserName(),
                              "sudo -u " + owner->User + " kx720hand " + mode + " --data-dir " + dataDir));
}

void AddFileExposure(const std::string& path, std::vector<std::string>& warnings)
{
    const std::optional<TFileOwner> owner = FileOwnerOf(path);
    if (!owner)
        return;
    const std::string what = Tr("options file");
    AddWriteExposure(what, path, *owner, warnings);
    if (owner->OtherUser)
        warnings.push_back(Format(Tr("%1 %2 belongs to user %3, not to %4 who runs the program: that user can change "
                                     "the options and the logs"),
                                  what, path, owner->User, RunningUserName()));
}

}  // namespace

std::vector<std::string> DataDirectoryExposure(const std::string& dataDir, const std::string& mode)
{
    std::vector<std::string> warnings;
    AddDirectoryOwner(dataDir, mode, warnings);
    AddFileExposure(OptionFileName(dataDir), warnings);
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
        std::error_code missing;
        // A link in a file's place is not followed.
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, missing)) ||
            WriteRefusal(file).empty())
            continue;
        const std::optional<TFileOwner> owner = FileOwnerOf(file);
        if (!owner)
            continue;
        const std::string user = RunningUserName();
        // TRANSLATORS: %1 is a file, %2 its owner, %3 an octal mode, %4 the user running the program.
        warnings.push_back(Format(Tr("%1 belongs to user %2 (mode %3) and %4 who runs the program cannot write it: "
                                     "what the program writes there is lost; give it back: sudo chown %4: %1"),
                                  file, owner->User, ModeText(owner->Mode), user));
    }
    return warnings;
}

std::string ExecutableDirectoryProblem(const std::string& executableDir)
{
    std::string reason;
    if (IsSystemProgramDirectory(executableDir))
        reason = Tr("a system directory");
    else if (!WriteRefusal(executableDir).empty())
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
