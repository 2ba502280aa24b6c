#pragma once
#include <string>
#include <vector>

#include "hand/HandRegisterTableUnit.h"

// The file of register rows not yet in the record store: each row is written to it with one write before
// Append returns, so a row survives the process being killed until the store has it. One line per row,
// fields separated by tabs; a tab, line break or backslash in a value is written as \t, \n, \r or \\.
// Not thread-safe: its owner serialises the calls.
class THandRegisterJournal {
public:
    explicit THandRegisterJournal(std::string fileName);
    ~THandRegisterJournal();
    THandRegisterJournal(const THandRegisterJournal&) = delete;
    THandRegisterJournal& operator=(const THandRegisterJournal&) = delete;

    // The rows the file holds (a line that is no whole row is skipped); none when it does not exist.
    std::vector<THandRegisterEntry> Read() const;
    // Adds one row; throws std::runtime_error naming the file and the reason when it cannot.
    void Append(const THandRegisterEntry& entry);
    // Makes the file hold exactly entries, replacing it in one rename so that a kill in between leaves the
    // old or the new file whole; throws std::runtime_error when it cannot.
    void Replace(const std::vector<THandRegisterEntry>& entries);

    // One row as a line (with its line break), and back; false for a line that is no whole row.
    static std::string Line(const THandRegisterEntry& entry);
    static bool Parse(const std::string& line, THandRegisterEntry& entry);

private:
    void OpenForAppend();

    const std::string FFileName;
    int FFd = -1;
};
