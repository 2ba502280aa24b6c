#include "register/HandRegisterJournalUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "admin/LogFileUnit.h"
#include "common/OwnFileUnit.h"
#include "common/TranslationUnit.h"

namespace {

constexpr size_t FieldCount = 9;

void AddEscaped(std::string& line, const std::string& value)
{
    for (const char c : value) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::runtime_error FileError(const std::string& fileName, const std::string& reason = std::strerror(errno))
{
    return std::runtime_error(Format(Tr("cannot write %1: %2"), fileName, reason));
}

// What stands in the journal's place instead of its own file, as a warning's reason.
std::string PlaceText(TFilePlace place)
{
    switch (place) {
    case TFilePlace::Own:
        break;
    case TFilePlace::SymbolicLink:
        return Tr("it is a symbolic link, which is never followed");
    case TFilePlace::NotRegular:
        return Tr("it is no regular file (a FIFO, a device or a directory stands in its place)");
    case TFilePlace::HardLink:
        return Tr("it is a hard link (the file has another name as well)");
    case TFilePlace::OtherOwner:
        return Tr("it belongs to another user");
    }
    return {};
}

// The descriptor of fileName opened with flags, or the error naming why not.
int OpenOrThrow(const std::string& fileName, int flags)
{
    const TOwnFile file = OpenOwnFile(fileName, flags);
    if (file.Descriptor >= 0)
        return file.Descriptor;
    if (file.Place != TFilePlace::Own)
        throw FileError(fileName, PlaceText(file.Place));
    errno = file.Error;
    throw FileError(fileName);
}

void WriteAll(int fd, const std::string& bytes, const std::string& fileName)
{
    // One write for a row: the kernel then has it whole, whatever becomes of the process.
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw FileError(fileName);
}

// A created or renamed name is on the disk only once its directory is.
void SyncDirectoryOf(const std::string& fileName)
{
    const std::filesystem::path directory = std::filesystem::path(fileName).parent_path();
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    errno = error;
    if (!synced)
        throw FileError(directory.string());
}

}  // namespace

THandRegisterJournal::THandRegisterJournal(std::string fileName)
    : FFileName(std::move(fileName))
{
}

THandRegisterJournal::~THandRegisterJournal()
{
    if (FFd >= 0)
        ::close(FFd);
}

std::string THandRegisterJournal::PlaceProblem(const std::string& fileName)
{
    struct stat place {};
    if (::lstat(fileName.c_str(), &place) != 0 || FilePlaceOf(place) == TFilePlace::Own)
        return {};
    return Format(Tr("the hand register's journal %1 is refused, %2: the program keeps no hand register"), fileName,
                  PlaceText(FilePlaceOf(place)));
}

std::string THandRegisterJournal::Line(const THandRegisterEntry& entry)
{
    const THandRegisterRow& row = entry.Row;
    std::string line;
    for (const std::string* value : {&entry.Key, &row.Time, &row.Desk, &row.Peer, &row.Operation, &row.HandNo}) {
        AddEscaped(line, *value);
        line += '\t';
    }
    line += row.Ok ? "1\t" : "0\t";
    AddEscaped(line, row.Reason);
    line += '\t';
    AddEscaped(line, row.RequestId);
    line += '\n';
    return line;
}

bool THandRegisterJournal::Parse(const std::string& line, THandRegisterEntry& entry)
{
    std::vector<std::string> fields = Fields(line);
    if (fields.size() != FieldCount || fields[0].empty() || (fields[6] != "0" && fields[6] != "1"))
        return false;
    THandRegisterRow& row = entry.Row;
    entry.Key = std::move(fields[0]);
    row.Time = std::move(fields[1]);
    row.Desk = std::move(fields[2]);
    row.Peer = std::move(fields[3]);
    row.Operation = std::move(fields[4]);
    row.HandNo = std::move(fields[5]);
    row.Ok = fields[6] == "1";
    row.Reason = std::move(fields[7]);
    row.RequestId = std::move(fields[8]);
    return true;
}

std::vector<THandRegisterEntry> THandRegisterJournal::Read() const
{
    std::vector<THandRegisterEntry> entries;
    const TOwnFile file = OpenOwnFile(FFileName, O_RDONLY);
    if (file.Descriptor < 0)
        return entries;
    std::string line;
    bool tooLong = false;
    size_t skipped = 0;
    std::string chunk(64 * 1024, '\0');
    for (;;) {
        const ssize_t length = ::read(file.Descriptor, chunk.data(), chunk.size());
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        std::string_view rest(chunk.data(), static_cast<size_t>(length));
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            const std::string_view part = rest.substr(0, end);
            tooLong = tooLong || line.size() + part.size() > MaxLineBytes;
            if (tooLong)
                std::string().swap(line);
            else
                line.append(part);
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
            THandRegisterEntry entry;
            if (tooLong)
                ++skipped;
            else if (Parse(line, entry))
                entries.push_back(std::move(entry));
            line.clear();
            tooLong = false;
        }
    }
    // A last line without its line break was cut by a full disk: it is no row.
    ::close(file.Descriptor);
    if (skipped > 0)
        AddLogEntry(
            Format(TrPlural("the hand register's journal %1 holds %2 line longer than %3 bytes: skipped",
                            "the hand register's journal %1 holds %2 lines longer than %3 bytes: skipped", skipped),
                   FFileName, skipped, MaxLineBytes));
    return entries;
}

void THandRegisterJournal::OpenForAppend()
{
    if (FFd >= 0)
        return;
    const int fd = OpenOrThrow(FFileName, O_WRONLY | O_APPEND | O_CREAT);
    try {
        SyncDirectoryOf(FFileName);
    } catch (const std::runtime_error&) {
        ::close(fd);
        throw;
    }
    std::unique_lock lock(FSyncLock);
    TakeDescriptor(lock, fd, false);
}

void THandRegisterJournal::TakeDescriptor(std::unique_lock<std::mutex>& lock, int fd, bool holdsEveryRow)
{
    FSyncDone.wait(lock, [this] { return !FSyncing; });
    if (FFd >= 0)
        ::close(FFd);
    FFd = fd;
    if (holdsEveryRow)
        FDurable = FAppended;
}

uint64_t THandRegisterJournal::Append(const THandRegisterEntry& entry)
{
    OpenForAppend();
    WriteAll(FFd, Line(entry), FFileName);
    const std::lock_guard lock(FSyncLock);
    return ++FAppended;
}

bool THandRegisterJournal::WaitUntilDurable(uint64_t row)
{
    std::unique_lock lock(FSyncLock);
    for (;;) {
        if (row <= FDurable)
            return true;
        if (row <= FFailedUpTo)
            return false;
        if (FSyncing) {
            FSyncDone.wait(lock);
            continue;
        }
        // This caller leads: its sync covers every row written before it starts.
        FSyncing = true;
        const uint64_t upTo = FAppended;
        const int fd = FFd;
        lock.unlock();
        const bool synced = ::fdatasync(fd) == 0;
        const int error = errno;
        lock.lock();
        FSyncing = false;
        if (synced) {
            FDurable = std::max(FDurable, upTo);
        } else {
            FFailedUpTo = std::max(FFailedUpTo, upTo);
            FSyncError = FileError(FFileName, std::strerror(error)).what();
        }
        FSyncDone.notify_all();
    }
}

std::string THandRegisterJournal::SyncError() const
{
    const std::lock_guard lock(FSyncLock);
    return FSyncError;
}

void THandRegisterJournal::Replace(const std::vector<THandRegisterEntry>& entries)
{
    std::string bytes;
    for (const THandRegisterEntry& entry : entries)
        bytes += Line(entry);
    const std::string newName = FFileName + ".new";
    // Only this program makes the name, and only one program serves a data directory: whatever stands there
    // is left by a killed run, or put in the way.
    if (::unlink(newName.c_str()) != 0 && errno != ENOENT)
        throw FileError(newName);
    const int fd = OpenOrThrow(newName, O_WRONLY | O_APPEND | O_CREAT | O_EXCL);
    try {
        WriteAll(fd, bytes, newName);
        if (::fdatasync(fd) != 0)
            throw FileError(newName);
        if (::rename(newName.c_str(), FFileName.c_str()) != 0)
            throw FileError(FFileName);
    } catch (const std::runtime_error&) {
        ::close(fd);
        ::unlink(newName.c_str());
        throw;
    }
    // The renamed file is the journal now, whether or not its name is on the disk yet.
    std::string directoryProblem;
    try {
        SyncDirectoryOf(FFileName);
    } catch (const std::runtime_error& error) {
        directoryProblem = error.what();
    }
    {
        std::unique_lock lock(FSyncLock);
        TakeDescriptor(lock, fd, directoryProblem.empty());
    }
    if (!directoryProblem.empty())
        throw std::runtime_error(directoryProblem);
}
