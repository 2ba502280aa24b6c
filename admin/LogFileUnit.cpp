#include "admin/LogFileUnit.h"

#include "admin/SysOptionUnit.h"
#include "common/TranslationUnit.h"
#include "common/VisibleTextUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

TLogFile* LogFile = nullptr;

void AddLogEntry(const std::string& text)
{
    if (LogFile)
        LogFile->AddLine(text);
}

namespace {

// "yyyy-mm-dd hh:nn:ss " is always this long.
constexpr size_t StampLength = 20;

std::tm LocalTime(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

// Appends the text with a tab after every line break (CR LF, lone CR, lone LF), so no text can start a
// line that looks like a stamped entry of its own, and every other control character escaped.
void AppendEntryText(std::string& entry, std::string_view text)
{
    while (!text.empty()) {
        const size_t lineEnd = text.find_first_of("\r\n");
        AppendVisibleText(entry, text.substr(0, lineEnd), "\t");
        if (lineEnd == std::string_view::npos)
            return;
        const size_t breakLength = text.compare(lineEnd, 2, "\r\n") == 0 ? 2 : 1;
        entry.append(text.substr(lineEnd, breakLength)).append(1, '\t');
        text.remove_prefix(lineEnd + breakLength);
    }
}

// Appends the bytes whole, or cuts the file back to where they began, so a failed entry leaves no fragment
// for the next one to be glued onto; failures are otherwise ignored by design (the entry is lost).
void AppendWhole(int fd, std::string_view bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0) {
            struct stat now {};
            if (written > 0 && ::fstat(fd, &now) == 0 && now.st_size >= static_cast<off_t>(written)) {
                [[maybe_unused]] const int cutFailed = ::ftruncate(fd, now.st_size - static_cast<off_t>(written));
            }
            return;
        }
        written += static_cast<size_t>(result);
    }
}

}  // namespace

TLogFile::TLogFile(std::string fileName, const TSysOption& sysOption)
    : FFileName(std::move(fileName))
    , FSysOption(sysOption)
{
}

TLogFile::~TLogFile()
{
    CloseFile();
}

void TLogFile::AddLine(const std::string& text)
{
    if (!FSysOption.WriteLog)
        return;
    // Built before the lock is taken; the stamp is filled in under it, so stamps follow the file's order.
    std::string entry(StampLength, ' ');
    AppendEntryText(entry, text);
    entry += "\r\n";
    const std::lock_guard lock(FLock);
    if (!OpenFileInPlace())
        return;
    entry.replace(0, StampLength, TimeStamp(), StampLength);
    AppendWhole(FDescriptor, entry);
}

bool TLogFile::OpenFileInPlace()
{
    struct stat place {};
    // One look-up by name per entry instead of an open and a close: the file an administrator removed or
    // renamed is not written to any more, and a symbolic link put in its place is refused below.
    if (FDescriptor >= 0 && ::lstat(FFileName.c_str(), &place) == 0 && place.st_dev == FDevice &&
        place.st_ino == FInode)
        return true;
    CloseFile();
    // O_NOFOLLOW: whoever can write the data directory must not be able to make the log append to another file.
    const int fd = ::open(FFileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        ::close(fd);
        return false;
    }
    FDescriptor = fd;
    FDevice = opened.st_dev;
    FInode = opened.st_ino;
    return true;
}

void TLogFile::CloseFile()
{
    if (FDescriptor >= 0)
        ::close(FDescriptor);
    FDescriptor = -1;
}

const char* TLogFile::TimeStamp()
{
    const std::time_t now = std::time(nullptr);
    if (now != FStampSecond) {
        const std::tm local = LocalTime(now);
        std::snprintf(FStamp, sizeof FStamp, "%04d-%02d-%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        FStampSecond = now;
    }
    return FStamp;
}

const std::string& TLogFile::FileName() const
{
    return FFileName;
}

std::string TLogFile::PlaceProblem() const
{
    struct stat place {};
    if (::lstat(FFileName.c_str(), &place) != 0 || !S_ISLNK(place.st_mode))
        return {};
    return Format(Tr("the day log %1 is a symbolic link, which is never followed: no entry will be written"),
                  FFileName);
}

std::string TLogFile::DayFileName(const std::string& dataDir)
{
    const std::tm today = LocalTime(std::time(nullptr));
    char name[80];
    std::snprintf(name, sizeof name, "%04d%02d%02d.LOG", today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
    return (std::filesystem::path(dataDir) / name).string();
}
