#include "admin/LogFileUnit.h"

#include "admin/SysOptionUnit.h"
#include "common/LocalTimeUnit.h"
#include "common/OwnFileUnit.h"
#include "common/TranslationUnit.h"
#include "common/VisibleTextUnit.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

TLogFile* LogFile = nullptr;

void AddLogEntry(const std::string& text)
{
    if (LogFile)
        LogFile->AddLine(text);
}

void AddLogEntryWithBody(std::string_view head, std::string_view body, std::size_t bodyLimit)
{
    if (LogFile)
        LogFile->AddBodyLine(head, body, bodyLimit);
}

namespace {

// The calling thread's work (TLogWorkScope) and the entries it holds back past the ceiling.
struct TWorkEntries {
    int Depth = 0;
    bool Kept = false;
    std::vector<TLogFile::THeldEntry> Held;
};

TWorkEntries& CurrentWork()
{
    static thread_local TWorkEntries work;
    return work;
}

}  // namespace

TLogWorkScope::TLogWorkScope()
{
    ++CurrentWork().Depth;
}

TLogWorkScope::~TLogWorkScope()
{
    TWorkEntries& work = CurrentWork();
    if (--work.Depth > 0)
        return;
    std::vector<TLogFile::THeldEntry> held = std::move(work.Held);
    const bool kept = work.Kept;
    work = {};
    for (TLogFile::THeldEntry& entry : held)
        entry.Log->WriteHeld(entry, kept);
}

void KeepLogOfCurrentWork()
{
    CurrentWork().Kept = true;
}

bool TLogFile::HoldForCurrentWork(std::string& entry, bool hasBody)
{
    TWorkEntries& work = CurrentWork();
    if (work.Depth == 0)
        return false;
    work.Held.push_back({this, std::move(entry), hasBody});
    return true;
}

namespace {

// "yyyy-mm-dd hh:nn:ss " is always this long.
constexpr size_t StampLength = 20;
constexpr uint64_t BytesPerMegabyte = 1024 * 1024;

// yyyymmdd of a local date.
int DayOf(const std::tm& local)
{
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

int64_t SystemSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int LocalDay(int64_t when)
{
    return DayOf(LocalTimeOf(when));
}

// name inside dir, with one separator between them.
std::string InDirectory(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + '/' + name;
}

// Appends the text with a tab after every line break (CR LF, lone CR, lone LF), so no text can start a
// line that looks like a stamped entry of its own, and every other control character escaped; stops before
// the entry would pass limit bytes. Returns how many bytes of text were taken.
size_t AppendEntryText(std::string& entry, std::string_view text, size_t limit = std::string::npos)
{
    const size_t length = text.size();
    while (!text.empty()) {
        const size_t lineEnd = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, lineEnd);
        const size_t taken = AppendVisibleTextWithin(entry, line, "\t", limit);
        text.remove_prefix(taken);
        if (taken < line.size() || lineEnd == std::string_view::npos)
            break;
        const size_t breakLength = text.compare(0, 2, "\r\n") == 0 ? 2 : 1;
        if (limit - entry.size() < breakLength + 1)
            break;
        entry.append(text.substr(0, breakLength)).append(1, '\t');
        text.remove_prefix(breakLength);
    }
    return length - text.size();
}

// Appends the bytes whole, or cuts the file back to where they began, so a failed entry leaves no fragment
// for the next one to be glued onto; failures are otherwise ignored by design (the entry is lost). Returns
// the bytes that stay in the file.
size_t AppendWhole(TFile& file, std::string_view bytes)
{
    size_t written = 0;
    if (!file.WriteAll(bytes, written))
        return written;
    if (written > 0) {
        if (const std::optional<TFileStatus> now = file.Status(); now && now->Size >= written)
            file.Truncate(now->Size - written);
    }
    return 0;
}

// Why the log must not write into what stands at fileName, or "".
std::string PlaceProblemOf(const std::string& fileName, TFilePlace place)
{
    switch (place) {
    case TFilePlace::Own:
        break;
    case TFilePlace::SymbolicLink:
        return Format(Tr("the day log %1 is a symbolic link, which is never followed: no entry will be written"),
                      fileName);
    case TFilePlace::NotRegular:
        return Format(Tr("the day log %1 is no regular file (a FIFO, a device or a directory stands in its place): "
                         "no entry will be written"),
                      fileName);
    case TFilePlace::HardLink:
        return Format(Tr("the day log %1 is a hard link (the file has another name as well): no entry will be "
                         "written"),
                      fileName);
    case TFilePlace::OtherOwner:
        return Format(Tr("the day log %1 belongs to another user: no entry will be written"), fileName);
    }
    return {};
}

std::string CeilingText(uint64_t bytes)
{
    if (bytes % BytesPerMegabyte == 0)
        return std::to_string(bytes / BytesPerMegabyte) + " MB";
    return std::to_string(bytes) + " 字节";
}

}  // namespace

TLogFile::TLogFile(std::string fileName, const TSysOption& sysOption, uint64_t maxBytesPerDay, TClock clock)
    : FFixedName(std::move(fileName))
    , FSysOption(sysOption)
    , FMaxBytes(maxBytesPerDay)
    , FClock(clock ? std::move(clock) : TClock(SystemSeconds))
{
}

TLogFile::TLogFile(const TDayFiles& days, const TSysOption& sysOption, uint64_t maxBytesPerDay, TClock clock)
    : FDataDir(days.DataDir)
    , FSysOption(sysOption)
    , FMaxBytes(maxBytesPerDay)
    , FClock(clock ? std::move(clock) : TClock(SystemSeconds))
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
    Write(entry, false);
}

void TLogFile::AddBodyLine(std::string_view head, std::string_view body, std::size_t bodyLimit)
{
    if (!FSysOption.WriteLog)
        return;
    std::string entry(StampLength, ' ');
    AppendEntryText(entry, head);
    const size_t bodyStart = entry.size();
    const size_t limit = bodyLimit > std::string::npos - bodyStart ? std::string::npos : bodyStart + bodyLimit;
    if (AppendEntryText(entry, body, limit) < body.size())
        entry += "……（共 " + std::to_string(body.size()) + " 字节，其余未记录）";
    entry += "\r\n";
    const std::lock_guard lock(FLock);
    Write(entry, true);
}

void TLogFile::Write(std::string& entry, bool hasBody)
{
    entry.replace(0, StampLength, TimeStamp(FClock()), StampLength);
    if (!OpenFileInPlace())
        return;
    if (PastCeiling(entry.size()) && (HoldForCurrentWork(entry, hasBody) || !AllowedPastCeiling(entry.size(), hasBody)))
        return;
    AppendToFile(entry);
}

void TLogFile::WriteHeld(THeldEntry& held, bool kept)
{
    const std::lock_guard lock(FLock);
    TimeStamp(FClock());
    if (!OpenFileInPlace())
        return;
    if (!kept && PastCeiling(held.Entry.size()) && !AllowedPastCeiling(held.Entry.size(), held.HasBody))
        return;
    AppendToFile(held.Entry);
}

bool TLogFile::PastCeiling(size_t entryBytes)
{
    if (FMaxBytes == 0 || (!FBodiesLeftOut && FBytes + entryBytes <= FMaxBytes))
        return false;
    if (!FBodiesLeftOut) {
        FBodiesLeftOut = true;
        WriteNotice("今日日志已达上限 " + CeilingText(FMaxBytes) +
                    "：今天余下的请求和返回内容不再记录，只记录简短条目");
    }
    return true;
}

bool TLogFile::AllowedPastCeiling(size_t entryBytes, bool hasBody)
{
    if (hasBody || FEnded)
        return false;
    if (FBytes + entryBytes > FMaxBytes + FMaxBytes / 8) {
        FEnded = true;
        WriteNotice("今日日志已超出上限 " + CeilingText(FMaxBytes) + " 的八分之一：今天不再记录任何条目");
        return false;
    }
    return true;
}

void TLogFile::WriteNotice(const std::string& text)
{
    std::string entry(FStamp, StampLength);
    AppendEntryText(entry, text);
    entry += "\r\n";
    AppendToFile(entry);
}

void TLogFile::AppendToFile(std::string_view bytes)
{
    const size_t written = AppendWhole(FFile, bytes);
    FBytes += written;
    if (written < bytes.size())
        FCheckDue = true;  // the file may have been removed, replaced or filled meanwhile
}

bool TLogFile::OpenFileInPlace()
{
    const int day = FStampDay;
    if (day != FDay) {
        // A new day: its own file, and its own ceiling.
        FDay = day;
        FBodiesLeftOut = false;
        FEnded = false;
        FBytes = 0;
        if (std::string name = NameFor(day); name != FOpenName) {
            CloseFile();
            FOpenName = std::move(name);
        }
    }
    // The file's identity is looked up by name at most once a second and after a failed write: the file an
    // administrator removed or renamed is not written to after that, and whatever else is put in its place
    // is refused below.
    if (FFile.IsOpen() && !FCheckDue && FCheckedSecond == FStampSecond)
        return true;
    FCheckedSecond = FStampSecond;
    FCheckDue = false;
    const std::string& name = FOpenName;
    if (const std::optional<TFileStatus> place = StatusOfName(name)) {
        if (const std::string problem = PlaceProblemOf(name, place->Place); !problem.empty()) {
            CloseFile();
            Warn(problem);
            return false;
        }
        if (FFile.IsOpen() && place->Identity == FIdentity) {
            FBytes = place->Size;
            return true;
        }
    }
    CloseFile();
    // Never followed: whoever can write the data directory must not be able to make the log append to another
    // file. Never waited for: a FIFO put in the log's place between the look-up and here must not hold the entry
    // (and, through the log's lock, every connection and the stop) until someone reads it.
    TOwnFile file = OpenOwnFile(name, TOpenFor::Appending);
    if (!file.File.IsOpen()) {
        Warn(PlaceProblemOf(name, file.Place));
        return false;
    }
    FFile = std::move(file.File);
    FIdentity = file.Opened.Identity;
    FBytes = file.Opened.Size;
    FWarned.clear();
    return true;
}

void TLogFile::CloseFile()
{
    FFile.Close();
}

void TLogFile::Warn(const std::string& problem)
{
    if (problem.empty() || problem == FWarned)
        return;
    FWarned = problem;
    if (FWarningSink)
        FWarningSink(problem);
}

const char* TLogFile::TimeStamp(int64_t now)
{
    if (now != FStampSecond) {
        const std::tm local = LocalTimeOf(now);
        std::snprintf(FStamp, sizeof FStamp, "%04d-%02d-%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        FStampSecond = now;
        FStampDay = DayOf(local);
    }
    return FStamp;
}

std::string TLogFile::NameFor(int day) const
{
    return FFixedName.empty() ? InDirectory(FDataDir, DayLogName(day)) : FFixedName;
}

std::string TLogFile::FileName() const
{
    return NameFor(LocalDay(FClock()));
}

uint64_t TLogFile::BytesToday() const
{
    return LocalDay(FClock()) == FDay ? FBytes.load() : 0;
}

std::string TLogFile::PlaceProblem()
{
    const std::string name = FileName();
    const std::optional<TFileStatus> place = StatusOfName(name);
    if (!place)
        return {};
    const std::lock_guard lock(FLock);
    FWarned = PlaceProblemOf(name, place->Place);
    return FWarned;
}

void TLogFile::SetWarningSink(TWarningSink sink)
{
    const std::lock_guard lock(FLock);
    FWarningSink = std::move(sink);
}

std::string TLogFile::DayFileName(const std::string& dataDir)
{
    return InDirectory(dataDir, DayLogName(LocalDay(SystemSeconds())));
}

uint64_t DayLogCeilingBytes(int32_t maxMegabytesPerDay)
{
    return maxMegabytesPerDay > 0 ? static_cast<uint64_t>(maxMegabytesPerDay) * BytesPerMegabyte : 0;
}

TDayLogFill DayLogFill(const std::string& dataDir, int32_t maxMegabytesPerDay)
{
    const std::string name = TLogFile::DayFileName(dataDir);
    const uint64_t ceiling = DayLogCeilingBytes(maxMegabytesPerDay);
    const std::optional<TFileStatus> place = StatusOfName(name);
    if (!place || !IsRegularPlace(place->Place))
        return {ceiling == 0 ? Format(Tr("today's day log %1 has no entry yet; it has no ceiling"), name)
                             : Format(Tr("today's day log %1 has no entry yet; its ceiling is %2 MB"), name,
                                      maxMegabytesPerDay)};
    char megabytes[32];
    std::snprintf(megabytes, sizeof megabytes, "%.1f",
                  static_cast<double>(place->Size) / static_cast<double>(BytesPerMegabyte));
    if (ceiling == 0)
        return {Format(Tr("today's day log %1 holds %2 MB; it has no ceiling"), name, megabytes)};
    const uint64_t size = place->Size;
    if (size >= ceiling)
        return {Format(Tr("today's day log %1 holds %2 MB and has reached its ceiling of %3 MB: requests and "
                          "responses are left out of it until tomorrow"),
                       name, megabytes, maxMegabytesPerDay),
                true};
    return {Format(Tr("today's day log %1 holds %2 MB of its ceiling of %3 MB (%4%)"), name, megabytes,
                   maxMegabytesPerDay, size * 100 / ceiling)};
}

std::string DayLogName(int day)
{
    char name[80];
    std::snprintf(name, sizeof name, "%08d%s", day, DayLogSuffix);
    return name;
}

std::optional<int> DayOfLogName(const std::string& name)
{
    constexpr size_t DigitCount = 8;
    if (name.size() != DigitCount + std::strlen(DayLogSuffix) ||
        name.compare(DigitCount, std::string::npos, DayLogSuffix) != 0)
        return std::nullopt;
    int day = 0;
    for (size_t i = 0; i < DigitCount; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
        day = day * 10 + (name[i] - '0');
    }
    return day;
}
