#include "register/HandRegisterRejectsUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "common/LocalTimeUnit.h"
#include "register/HandRegisterJournalUnit.h"

namespace {

// The reason on one line, so that the row's line after it stays a line of its own.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

}  // namespace

THandRegisterRejects::THandRegisterRejects(std::string fileName)
    : FFileName(std::move(fileName))
{
}

std::string THandRegisterRejects::FileFor(const std::string& journalFileName)
{
    return journalFileName + ".rejected";
}

bool THandRegisterRejects::Add(const THandRegisterEntry& entry, const std::string& reason)
{
    const std::string lines = "# " + LocalTimeText(std::chrono::system_clock::now()) + " " + OneLine(reason) + "\n" +
                              THandRegisterJournal::Line(entry);
    // Only a regular file of the data directory; a link or a FIFO in its place is refused without blocking.
    const int fd = ::open(FFileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat status {};
    const bool fits = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                      static_cast<uint64_t>(status.st_size) + lines.size() <= MaxBytes;
    const bool written = fits && ::write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    ::close(fd);
    return written;
}
