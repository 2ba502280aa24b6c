/*
 * Lets one program at a time hold a data directory through a flock on the directory itself. The
 * constructor takes the lock and then notes its pid; a second program that is refused reads that
 * note to say who holds it.
 */
#include "host/DataDirectoryLockUnit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/OwnFileUnit.h"

namespace {

// The pid the holder noted; "?" when it has not noted it (yet).
std::string HolderPid(const std::string& noteName)
{
    TOwnFile note = OpenOwnFile(noteName, TOpenFor::Reading);
    if (!note.File.IsOpen())
        return "?";
    char text[32] = {};
    std::string pid(text, note.File.Read(text, sizeof text - 1));
    // "4711\n" becomes "4711"; for nothing but blanks npos + 1 is 0, so the whole text goes and
    // "?" is returned.
    pid.erase(pid.find_last_not_of("\n ") + 1);
    return pid.empty() ? "?" : pid;
}

// Only a note: a directory the program cannot write is still held.
void NotePid(const std::string& noteName)
{
    TOwnFile note = OpenOwnFile(noteName, TOpenFor::Writing, 0644);
    if (!note.File.IsOpen())
        return;
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (!note.File.Truncate(0))
        note.File.WriteAll(pid);
}

}  // namespace

TDataDirectoryLock::TDataDirectoryLock(const std::string& dataDir)
{
    const int fd = ::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (error == EWOULDBLOCK)
            throw HeldBy(HolderPid(NoteFor(dataDir)));
        throw NotTaken(dataDir, std::strerror(error));
    }
    // The lock lasts as long as this descriptor, so a crash frees it too.
    FHandle = fd;
    NotePid(NoteFor(dataDir));
}

TDataDirectoryLock::~TDataDirectoryLock()
{
    ::close(static_cast<int>(FHandle));
}
