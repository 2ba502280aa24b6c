#include "host/DataDirectoryLockUnit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/OwnFileUnit.h"
#include "common/TranslationUnit.h"
#include "common/VisibleMessageUnit.h"

namespace {

// The pid the holder noted; "?" when it has not noted it (yet).
std::string HolderPid(const std::string& noteName)
{
    const TOwnFile note = OpenOwnFile(noteName, O_RDONLY);
    if (note.Descriptor < 0)
        return "?";
    char text[32] = {};
    const ssize_t length = ::pread(note.Descriptor, text, sizeof text - 1, 0);
    ::close(note.Descriptor);
    std::string pid(text, length > 0 ? static_cast<size_t>(length) : 0);
    pid.erase(pid.find_last_not_of("\n ") + 1);
    return pid.empty() ? "?" : pid;
}

// Only a note: a directory the program cannot write is still held.
void NotePid(const std::string& noteName)
{
    const TOwnFile note = OpenOwnFile(noteName, O_WRONLY | O_CREAT, 0644);
    if (note.Descriptor < 0)
        return;
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(note.Descriptor, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(note.Descriptor, pid.data(), pid.size(), 0);
    }
    ::close(note.Descriptor);
}

}  // namespace

TDataDirectoryLock::TDataDirectoryLock(const std::string& dataDir)
{
    FFd = ::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0 || ::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (FFd >= 0)
            ::close(FFd);
        if (error == EWOULDBLOCK)
            throw std::runtime_error(
                Format(Tr("another kx720hand (pid %1) serves this data directory"), HolderPid(NoteFor(dataDir))));
        throw std::runtime_error(
            Format(Tr("cannot take the lock of the data directory %1: %2"), dataDir, std::strerror(error)));
    }
    NotePid(NoteFor(dataDir));
}

TDataDirectoryLock::~TDataDirectoryLock()
{
    ::close(FFd);
}

std::string TDataDirectoryLock::NoteFor(const std::string& dataDir)
{
    return dataDir + "kx720hand.lock";
}

std::unique_ptr<TDataDirectoryLock> LockDataDirectory(const std::string& dataDir, std::ostream& err)
{
    try {
        return std::make_unique<TDataDirectoryLock>(dataDir);
    } catch (const std::runtime_error& error) {
        PrintLine(err, std::string("kx720hand: ") + error.what());
        return nullptr;
    }
}
