#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/OwnFileUnit.h"
#include "register/HandRegisterTableUnit.h"

// The file of register rows not yet in the record store: each row is written to it with one write, and is on
// the disk (fdatasync) before its caller answers, so a row survives a kill of the process and a power cut until
// the store has it. One line per row, fields separated by tabs; a tab, line break or backslash in a value is
// written as \t, \n, \r or \\. Only a regular file with one name, owned by the running user, is read or written:
// a link is never followed and a FIFO never waited for. Append, Read and Replace are not thread-safe (their owner
// serialises them); WaitUntilDurable is.
class THandRegisterJournal {
public:
    // The longest line Read takes; far beyond any row (a request's whole size, escaped, is a quarter of it). A
    // longer line is skipped without being held whole.
    static constexpr size_t MaxLineBytes = 64 * 1024;

    explicit THandRegisterJournal(std::string fileName);
    THandRegisterJournal(const THandRegisterJournal&) = delete;
    THandRegisterJournal& operator=(const THandRegisterJournal&) = delete;

    // Why the program must not keep its journal at fileName (something else than its own regular file stands
    // there), or "" when nothing does.
    static std::string PlaceProblem(const std::string& fileName);

    // The rows the file holds; none when it does not exist or is refused. A line that is no whole row is
    // skipped, and so is one longer than MaxLineBytes (logged).
    std::vector<THandRegisterEntry> Read() const;
    // Writes one row and returns its number for WaitUntilDurable; throws std::runtime_error naming the file and
    // the reason when it cannot.
    uint64_t Append(const THandRegisterEntry& entry);
    // Returns once the rows up to the number row are on the disk: one fdatasync serves every caller waiting when
    // it begins, the next caller leading the next one. False (with SyncError) when the sync failed.
    bool WaitUntilDurable(uint64_t row);
    // Why the last sync failed.
    std::string SyncError() const;
    // Makes the file hold exactly entries, on the disk, replacing it in one rename so that a kill or a power cut
    // leaves the old or the new file whole; throws std::runtime_error when it cannot. A file left in the way by
    // a killed run is removed first.
    void Replace(const std::vector<THandRegisterEntry>& entries);

    // One row as a line (with its line break), and back; false for a line that is no whole row.
    static std::string Line(const THandRegisterEntry& entry);
    static bool Parse(const std::string& line, THandRegisterEntry& entry);

private:
    void OpenForAppend();
    // Under FSyncLock: waits for a running sync, then makes file the journal's; holdsEveryRow: the file is on
    // the disk with every row not in the store, so every row so far is durable.
    void TakeFile(std::unique_lock<std::mutex>& lock, TFile file, bool holdsEveryRow);

    const std::string FFileName;
    // FSyncLock guards what follows; FFile changes only under it and only while no sync runs.
    mutable std::mutex FSyncLock;
    std::condition_variable FSyncDone;
    TFile FFile;
    uint64_t FAppended = 0;
    uint64_t FDurable = 0;
    uint64_t FFailedUpTo = 0;
    bool FSyncing = false;
    std::string FSyncError;
};
