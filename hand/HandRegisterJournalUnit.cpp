/*
 * Keeps register entries in a text file, one line each, with tabs between the fields and escapes
 * inside them. Append opens the file on first use and keeps the descriptor FFd for later rows,
 * while Read uses a stream of its own. Replace writes a second file, renames it over the first and
 * reopens FFd. Failed writes throw, whereas Read skips lines it cannot parse. No lock is taken
 * here, so callers must serialise their calls on one object.
 */
#include "hand/HandRegisterJournalUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "common/TranslationUnit.h"

namespace {

// The key and the eight values of a row. Parse refuses any other count, so a changed format makes
// existing lines unreadable.
constexpr size_t FieldCount = 9;

// The backslash is escaped as well; otherwise a value holding a backslash and a t would come back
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

// Splits and unescapes in one pass, so a bare tab separates while an escaped one is data. There is
// one field more than bare tabs, and an empty line gives one empty field.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            // Any other character stands for itself, which also turns a doubled backslash back
            // into one.
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Takes the cause from errno, so it belongs directly after the failed call.
std::runtime_error FileError(const std::string& fileName)
{
    return std::runtime_error(Format(Tr("cannot write %1: %2"), fileName, std::strerror(errno)));
}

void WriteAll(int fd, const std::string& bytes, const std::string& fileName)
{
    // One write for a row: the kernel then has it whole, whatever becomes of the process.
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw FileError(fileName);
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

// The order of the fields must match the indexes in Parse.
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

// The checks come before the first move, so entry is untouched when the result is false. The count
// is tested first, which makes the indexes after it valid.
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
    // A file that cannot be opened gives no entries rather than an error.
    std::ifstream file(FFileName, std::ios::binary);
    std::string line;
    // A line without its line break was cut by a full disk: it is no row.
    while (std::getline(file, line) && !file.eof()) {
        THandRegisterEntry entry;
        if (Parse(line, entry))
            entries.push_back(std::move(entry));
    }
    return entries;
}

void THandRegisterJournal::OpenForAppend()
{
    if (FFd >= 0)
        return;
    // O_APPEND puts each write at the file's current end, and O_NOFOLLOW makes the open fail if
    // the name is a symbolic link.
    FFd = ::open(FFileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (FFd < 0)
        throw FileError(FFileName);
}

void THandRegisterJournal::Append(const THandRegisterEntry& entry)
{
    OpenForAppend();
    WriteAll(FFd, Line(entry), FFileName);
}

// The old file keeps its name and rows until the rename, so a failure before that loses none of
// them.
void THandRegisterJournal::Replace(const std::vector<THandRegisterEntry>& entries)
{
    std::string bytes;
    for (const THandRegisterEntry& entry : entries)
        bytes += Line(entry);
    // Lies beside the old file because rename cannot cross file systems.
    const std::string newName = FFileName + ".new";
    const int fd = ::open(newName.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        throw FileError(newName);
    try {
        WriteAll(fd, bytes, newName);
    } catch (const std::runtime_error&) {
        ::close(fd);
        ::unlink(newName.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(newName.c_str(), FFileName.c_str()) != 0)
        throw FileError(FFileName);
    // FFd still refers to the replaced file, which the name no longer reaches; rows appended
    // through it would not be found by Read.
    if (FFd >= 0)
        ::close(FFd);
    // Without this OpenForAppend would return at once with a closed descriptor. If the reopening
    // throws, the next Append tries again.
    FFd = -1;
    OpenForAppend();
}
