#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// What stands where the program keeps a file of its own (the day log, the register's journal).
enum class TFilePlace {
    // A regular file with one name, owned by the running user: the only kind the program writes to.
    Own,
    SymbolicLink,
    // A FIFO, a device, a socket or a directory.
    NotRegular,
    // A regular file that has another name as well.
    HardLink,
    OtherOwner,
};

// What place (from lstat or fstat) is.
TFilePlace FilePlaceOf(const struct stat& place);

struct TOwnFile {
    // -1 when the file was refused or could not be opened.
    int Descriptor = -1;
    // Why it was refused; Own when it was not (then Error says why the open failed, if it did).
    TFilePlace Place = TFilePlace::Own;
    // errno of a failed open of an acceptable place; 0 otherwise.
    int Error = 0;
    // What fstat says of the opened file.
    struct stat Opened {};
};

// Opens fileName with flags plus O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC, and keeps the descriptor only when the
// opened file is Own: a link is never followed and a FIFO never waited for. The caller closes Descriptor.
TOwnFile OpenOwnFile(const std::string& fileName, int flags, mode_t mode = 0666);
