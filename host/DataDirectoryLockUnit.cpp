/*
 * Holds a data directory for one process through an flock on the directory's descriptor. The
 * constructor takes the lock and then notes its pid; a process that finds the lock taken reads
 * that note for its message. The lock alone decides, the note only informs.
 */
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
    TOwnFile note = OpenOwnFile(noteName, TOpenFor::Reading);
    if (!note.File.IsOpen())
        return "?";
    char text[32] = {};
    std::string pid(text, note.File.Read(text, sizeof text - 1));
    // "4711\n" becomes "4711". With nothing but blanks, npos + 1 wraps to 0 and the whole text
    // goes, which gives "?".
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
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor, which would hold
    // the lock beyond this process.
    FFd = ::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0 || ::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close and the calls that build the message can change errno.
        const int error = errno;
        if (FFd >= 0)
            ::close(FFd);
        // With LOCK_NB, flock reports a lock held elsewhere this way instead of waiting.
        if (error == EWOULDBLOCK)
            throw std::runtime_error(
                Format(Tr("another kx720hand (pid %1) serves this data directory"), HolderPid(NoteFor(dataDir))));
        throw std::runtime_error(
            Format(Tr("cannot take the lock of the data directory %1: %2"), dataDir, std::strerror(error)));
    }
    // Only after the lock is held, so a process that was refused never overwrites the holder's
    // pid.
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
