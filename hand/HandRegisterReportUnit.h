#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "hand/HandRegisterUnit.h"

// The register and the tags out as people read them: a table with a heading line, or CSV (RFC 4180: a field
// holding a comma, a quote or a line break is quoted, quotes doubled; lines end in CR LF; what would open as a
// formula begins with "'"). Headings, results
// and ages are in the messages' language; values a peer sent are shown with their control characters
// escaped (common/VisibleTextUnit).

std::string RegisterTable(const std::vector<THandRegisterRow>& rows);
std::string RegisterCsv(const std::vector<THandRegisterRow>& rows);
// now: the moment the ages are counted to.
std::string TagsOutTable(const std::vector<TTagOut>& tags, std::chrono::system_clock::time_point now);
std::string TagsOutCsv(const std::vector<TTagOut>& tags, std::chrono::system_clock::time_point now);

// The headings of the register's columns, in the messages' language: time, desk, peer, operation, hand
// number, result, reason, request ID.
std::vector<std::string> RegisterHeadings();
// The headings of the tags out: hand number, issued at, desk, peer, how long out.
std::vector<std::string> TagsOutHeadings();
// A row's values as the table and the CSV show them.
std::vector<std::string> RegisterFields(const THandRegisterRow& row);
// The time from issuedAt (local "yyyy-mm-dd hh:nn:ss") to now in days and hours, for example "3 d 4 h";
// "" when issuedAt is no such time.
std::string AgeText(const std::string& issuedAt, std::chrono::system_clock::time_point now);
// One CSV line (ending in CR LF) of the fields, each as CsvField writes it.
std::string CsvLine(const std::vector<std::string>& fields);
// A value as a CSV field: one beginning with '=', '+', '-', '@', a tab or a carriage return gets a leading "'"
// (a spreadsheet opens it as text, not as a formula); then quoted as RFC 4180 says.
std::string CsvField(const std::string& value);
