#include "admin/LogFileUnit.h"

#include "admin/SysOptionUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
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

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// "yyyy-mm-dd hh:nn:ss " of the current local time.
std::string TimeStamp()
{
    const std::tm now = LocalNow();
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d ", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                  now.tm_hour, now.tm_min, now.tm_sec);
    return text;
}

// A tab after every line break (CR LF, lone CR, lone LF) of the text, so no text can start a line
// that looks like a stamped entry of its own.
std::string IndentContinuationLines(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        result += text[i];
        const bool crLf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (crLf)
            result += text[++i];
        if (text[i] == '\r' || text[i] == '\n')
            result += '\t';
    }
    return result;
}

// Appends the bytes whole with one open-write-close, or cuts the file back to where they began, so a
// failed entry leaves no fragment for the next one to be glued onto; failures are otherwise ignored
// by design (the entry is lost).
void AppendToFile(const std::string& fileName, std::string_view bytes)
{
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        ::close(fd);
        return;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            [[maybe_unused]] const int cutFailed = ::ftruncate(fd, before.st_size);  // no further remedy
            break;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    ::close(fd);
}

}  // namespace

TLogFile::TLogFile(std::string fileName, const TSysOption& sysOption)
    : FFileName(std::move(fileName))
    , FSysOption(sysOption)
{
}

void TLogFile::AddLine(const std::string& text)
{
    if (!FSysOption.WriteLog)
        return;
    const std::lock_guard lock(FLock);
    AppendToFile(FFileName, TimeStamp() + IndentContinuationLines(text) + "\r\n");
}

const std::string& TLogFile::FileName() const
{
    return FFileName;
}

std::string TLogFile::DayFileName(const std::string& dataDir)
{
    const std::tm today = LocalNow();
    char name[80];
    std::snprintf(name, sizeof name, "%04d%02d%02d.LOG", today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
    return (std::filesystem::path(dataDir) / name).string();
}
