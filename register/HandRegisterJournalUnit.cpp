/*
 * Keeps register rows in a text file and tells callers when their rows have reached the disk.
 * Append writes a row as one line and numbers it with FAppended; WaitUntilDurable takes that
 * number and lets one caller sync for all, raising FDurable or FFailedUpTo to the last number the
 * sync covered. Read turns the file back into entries, and Replace puts a whole new file in its
 * place. FSyncing keeps FFile from being exchanged while a sync uses it without the lock.
 */
#include "register/HandRegisterJournalUnit.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "admin/LogFileUnit.h"
#include "common/FilePathUnit.h"
#include "common/TranslationUnit.h"

namespace {

// Line and Parse must change together with this count: Read skips lines with any other number of
// fields, including those already in a file.
constexpr size_t FieldCount = 9;

// Raw tabs and line breaks must not get into a line, since Fields splits at the one and Read at
// the other. The backslash is escaped too, or a value holding a backslash and a t would come back
// as a tab.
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

// Splits and unescapes in one pass, so that an escaped tab does not separate fields. Eight raw
// tabs give nine fields, and an empty line gives one empty field. A backslash at the very end
// stays as it is.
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

std::runtime_error FileError(const std::string& fileName, const std::string& reason)
{
    return std::runtime_error(Format(Tr("cannot write %1: %2"), fileName, reason));
}

std::runtime_error FileError(const std::string& fileName, std::error_code error)
{
    return FileError(fileName, error.message());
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

// fileName opened for purpose, or the error naming why not.
TFile OpenOrThrow(const std::string& fileName, TOpenFor purpose)
{
    TOwnFile file = OpenOwnFile(fileName, purpose);
    if (file.File.IsOpen())
        return std::move(file.File);
    // A refused place has words of its own; otherwise the error from opening is the reason.
    if (file.Place != TFilePlace::Own)
        throw FileError(fileName, PlaceText(file.Place));
    throw FileError(fileName, file.Error);
}

void WriteAll(TFile& file, const std::string& bytes, const std::string& fileName)
{
    // One write for a row: the kernel then has it whole, whatever becomes of the process.
    if (const std::error_code error = file.WriteOnce(bytes))
        throw FileError(fileName, error);
}

// A created or renamed name is on the disk only once its directory is.
void SyncDirectoryOf(const std::string& fileName)
{
    const std::string directory = TextOfPath(PathOfText(fileName).parent_path());
    if (const std::error_code error = SyncDirectory(directory))
        throw FileError(directory, error);
}

}  // namespace

THandRegisterJournal::THandRegisterJournal(std::string fileName)
    : FFileName(std::move(fileName))
{
}

std::string THandRegisterJournal::PlaceProblem(const std::string& fileName)
{
    const std::optional<TFileStatus> place = StatusOfName(fileName);
    if (!place || place->Place == TFilePlace::Own)
        return {};
    return Format(Tr("the hand register's journal %1 is refused, %2: the program keeps no hand register"), fileName,
                  PlaceText(place->Place));
}

// Writes the fields in the order in which Parse reads them. Escaping leaves exactly eight raw tabs
// and one closing line break, whatever the values hold.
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

// Expects the line without its closing break, as Read passes it; a break left on would become part
// of RequestId.
bool THandRegisterJournal::Parse(const std::string& line, THandRegisterEntry& entry)
{
    std::vector<std::string> fields = Fields(line);
    // Tested before anything is moved, so a refused line leaves entry unchanged. The other texts
    // are taken without a check of their form.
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
    TOwnFile file = OpenOwnFile(FFileName, TOpenFor::Reading);
    if (!file.File.IsOpen())
        return entries;
    std::string line;
    bool tooLong = false;
    size_t skipped = 0;
    std::string chunk(64 * 1024, '\0');
    for (;;) {
        const size_t length = file.File.Read(chunk.data(), chunk.size());
        if (length == 0)
            break;
        std::string_view rest(chunk.data(), length);
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            const std::string_view part = rest.substr(0, end);
            // tooLong stays set across chunks until the line's break is found. With 60000 bytes
            // gathered, a part of 6000 makes 66000, above the limit of 65536, and the line is
            // given up; the swap then lets its memory go.
            tooLong = tooLong || line.size() + part.size() > MaxLineBytes;
            if (tooLong)
                std::string().swap(line);
            else
                line.append(part);
            // The line goes on in the next chunk, so line and tooLong keep their state.
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
            THandRegisterEntry entry;
            // Only overlong lines are counted for the log; one that Parse refuses is passed over
            // silently.
            if (tooLong)
                ++skipped;
            else if (Parse(line, entry))
                entries.push_back(std::move(entry));
            line.clear();
            tooLong = false;
        }
    }
    // A last line without its line break was cut by a full disk: it is no row.
    file.File.Close();
    if (skipped > 0)
        AddLogEntry(
            Format(TrPlural("the hand register's journal %1 holds %2 line longer than %3 bytes: skipped",
                            "the hand register's journal %1 holds %2 lines longer than %3 bytes: skipped", skipped),
                   FFileName, skipped, MaxLineBytes));
    return entries;
}

void THandRegisterJournal::OpenForAppend()
{
    if (FFile.IsOpen())
        return;
    TFile file = OpenOrThrow(FFileName, TOpenFor::Appending);
    // Comes before the file is taken over: if it throws, FFile stays closed and the next Append
    // tries everything again.
    SyncDirectoryOf(FFileName);
    std::unique_lock lock(FSyncLock);
    TakeFile(lock, std::move(file), false);
}

void THandRegisterJournal::TakeFile(std::unique_lock<std::mutex>& lock, TFile file, bool holdsEveryRow)
{
    // The leader in WaitUntilDurable uses FFile without holding the lock, so the file must not be
    // exchanged under it. The wait releases the lock, which lets that leader finish.
    FSyncDone.wait(lock, [this] { return !FSyncing; });
    FFile = std::move(file);
    // Callers still asking for earlier rows then get true without another sync.
    if (holdsEveryRow)
        FDurable = FAppended;
}

uint64_t THandRegisterJournal::Append(const THandRegisterEntry& entry)
{
    OpenForAppend();
    WriteAll(FFile, Line(entry), FFileName);
    // The number is raised only after the write, so a sync never claims a row that was not yet in
    // the file. A write that throws uses up no number.
    const std::lock_guard lock(FSyncLock);
    return ++FAppended;
}

// row must be a number that Append returned. Say rows 1 to 3 are written and the caller of row 1
// leads with upTo 3, while row 4 arrives during the sync. On success FDurable becomes 3, the
// callers of 2 and 3 return true, and the caller of 4 leads the next sync.
bool THandRegisterJournal::WaitUntilDurable(uint64_t row)
{
    std::unique_lock lock(FSyncLock);
    for (;;) {
        if (row <= FDurable)
            return true;
        if (row <= FFailedUpTo)
            return false;
        if (FSyncing) {
            // The loop tests everything again after waking, so a spurious wake-up does no harm.
            FSyncDone.wait(lock);
            continue;
        }
        // This caller leads: its sync covers every row written before it starts.
        FSyncing = true;
        const uint64_t upTo = FAppended;
        // FFile stays while a sync runs.
        TFile& file = FFile;
        // Rows can be appended and numbered during the slow sync, while FSyncing keeps a second
        // sync from starting.
        lock.unlock();
        const std::error_code error = file.SyncData();
        lock.lock();
        FSyncing = false;
        if (!error) {
            FDurable = std::max(FDurable, upTo);
        } else {
            FFailedUpTo = std::max(FFailedUpTo, upTo);
            FSyncError = FileError(FFileName, error).what();
        }
        // Wakes waiting callers and also a TakeFile that waits to exchange the file.
        FSyncDone.notify_all();
    }
}

// Copies the text under the lock, as a leader may be setting it. A later successful sync does not
// clear it, so it has meaning only after WaitUntilDurable returned false.
std::string THandRegisterJournal::SyncError() const
{
    const std::lock_guard lock(FSyncLock);
    return FSyncError;
}

// entries must hold every row not yet in the store, since rows left out are gone from the file and
// still count as durable. The content is synced before the rename; otherwise a power cut could
// leave the journal's name on an incomplete file.
void THandRegisterJournal::Replace(const std::vector<THandRegisterEntry>& entries)
{
    std::string bytes;
    for (const THandRegisterEntry& entry : entries)
        bytes += Line(entry);
    const std::string newName = FFileName + ".new";
    // Only this program makes the name, and only one program serves a data directory: whatever stands there
    // is left by a killed run, or put in the way.
    if (const std::error_code error = RemoveFile(newName); error && error != std::errc::no_such_file_or_directory)
        throw FileError(newName, error);
    // This same open file becomes FFile below, so it is opened for appending and later rows follow
    // entries.
    TFile file = OpenOrThrow(newName, TOpenFor::AppendingNew);
    // Until the rename succeeds the old journal is untouched, so a failure only has to remove the
    // new file.
    try {
        WriteAll(file, bytes, newName);
        if (const std::error_code error = file.SyncData())
            throw FileError(newName, error);
        if (const std::error_code error = RenameFile(newName, FFileName))
            throw FileError(FFileName, error);
    } catch (const std::runtime_error&) {
        file.Close();
        RemoveFile(newName);
        throw;
    }
    // The renamed file is the journal now, whether or not its name is on the disk yet.
    std::string directoryProblem;
    // The error is held back until FFile is exchanged; thrown at once, it would leave later rows
    // going to the replaced file, which no longer has the journal's name.
    try {
        SyncDirectoryOf(FFileName);
    } catch (const std::runtime_error& error) {
        directoryProblem = error.what();
    }
    {
        std::unique_lock lock(FSyncLock);
        TakeFile(lock, std::move(file), directoryProblem.empty());
    }
    // An exception from here still means that the new file is in use.
    if (!directoryProblem.empty())
        throw std::runtime_error(directoryProblem);
}
