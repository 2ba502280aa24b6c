#pragma once
#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

// The hold of one serving program on its data directory: an flock on the directory itself, with the holder's pid
// noted in its "kx720hand.lock" for whoever finds the directory taken. The lock needs nothing written, so a
// directory the program cannot write is held too. Taken before the program touches anything else there, and
// held until the object goes (the kernel lets go when the process ends, however it ends). The commands that
// only read (--check, --register, --tags-out) neither take it nor wait for it.
class TDataDirectoryLock {
public:
    // Takes the lock of dataDir (ending with '/'); throws std::runtime_error "another kx720hand (pid N) serves
    // this data directory" at once when another process holds it, or naming the directory and the reason when
    // it cannot be taken.
    explicit TDataDirectoryLock(const std::string& dataDir);
    ~TDataDirectoryLock();
    TDataDirectoryLock(const TDataDirectoryLock&) = delete;
    TDataDirectoryLock& operator=(const TDataDirectoryLock&) = delete;

    // dataDir + "kx720hand.lock": the holder's pid and a line break.
    static std::string NoteFor(const std::string& dataDir);

private:
    // The error when another process holds the lock, naming the pid it noted ("?" when none).
    static std::runtime_error HeldBy(const std::string& pid);
    // The error when the lock cannot be taken for reason.
    static std::runtime_error NotTaken(const std::string& dataDir, const std::string& reason);

    // What holds the lock: the directory's descriptor on Linux.
    std::intptr_t FHandle = -1;
};

// The lock of dataDir, or nullptr with the reason written to err.
std::unique_ptr<TDataDirectoryLock> LockDataDirectory(const std::string& dataDir, std::ostream& err);
