#pragma once
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "register/HandRegisterUnit.h"

// The register and the tags out as people read them: a table with a heading line, or CSV (RFC 4180: a field
// holding a comma, a quote or a line break is quoted, quotes doubled; lines end in CR LF; what would open as a
// formula begins with "'"). Headings, results
// and ages are in the messages' language; values a peer sent are shown with their control characters
// escaped (common/VisibleTextUnit).

// A read of the register's rows or tags out, giving each to the visitor; it may throw, and so may the writers.
using TRegisterRowsRead = std::function<void(const THandRowVisitor& visit)>;
using TTagsOutRead = std::function<void(const TTagOutVisitor& visit)>;

// Write what read gives to out row by row, holding none. A table reads twice, first for its columns' widths;
// the second read stops at the first's count of rows.
void WriteRegisterTable(const TRegisterRowsRead& read, std::ostream& out);
void WriteRegisterCsv(const TRegisterRowsRead& read, std::ostream& out);
void WriteTagsOutTable(const TTagsOutRead& read, std::chrono::system_clock::time_point now, std::ostream& out);
void WriteTagsOutCsv(const TTagsOutRead& read, std::chrono::system_clock::time_point now, std::ostream& out);

std::string RegisterTable(const std::vector<THandRegisterRow>& rows);
std::string RegisterCsv(const std::vector<THandRegisterRow>& rows);
// now: the moment the ages are counted to.
std::string TagsOutCsv(const std::vector<TTagOut>& tags, std::chrono::system_clock::time_point now);

// The headings of the register's columns, in the messages' language: time, desk, peer, operation, hand
// number, result, reason, request ID.
std::vector<std::string> RegisterHeadings();
// The headings of the tags out: hand number, issued at, desk, peer, how long out.
std::vector<std::string> TagsOutHeadings();
// A row's values as the table and the CSV show them.
std::vector<std::string> RegisterFields(const THandRegisterRow& row);
// How people read a row's operation, result and reason: the words of the kind whose operations the register
// holds (hand/HandWordsUnit), which the register itself does not know.
struct TRegisterRowWords {
    std::function<std::string(const std::string& operation)> Operation;
    std::function<std::string(bool ok)> Result;
    std::function<std::string(const std::string& reason)> Reason;
};
// A row's values as RegisterFields gives them, but its operation, result and reason in words.
std::vector<std::string> RegisterFieldsInWords(const THandRegisterRow& row, const TRegisterRowWords& words);
// A tag's values as the tags out show them, its age counted to now.
std::vector<std::string> TagOutFields(const TTagOut& tag, std::chrono::system_clock::time_point now);
// The time from issuedAt (local "yyyy-mm-dd hh:nn:ss") to now as DurationText (common/DurationTextUnit) says it
// in the messages' language, for example "54秒" or "3d 4h"; "" when issuedAt is no such time.
std::string AgeText(const std::string& issuedAt, std::chrono::system_clock::time_point now);
// One CSV line (ending in CR LF) of the fields, each as CsvField writes it.
std::string CsvLine(const std::vector<std::string>& fields);
// A value as a CSV field: one beginning with '=', '+', '-', '@', a tab or a carriage return gets a leading "'"
// (a spreadsheet opens it as text, not as a formula); then quoted as RFC 4180 says.
std::string CsvField(const std::string& value);
