#pragma once
// Whole files as bytes, and the entries of the program's log files.

#include <string>
#include <vector>

namespace testsupport {

// The file's bytes; "" when it cannot be read.
std::string ReadFile(const std::string& fileName);
void WriteFile(const std::string& fileName, const std::string& content);

// The entries of a log file without their time stamps; an entry that spans several lines keeps
// its CR LF line breaks. Missing file: no entries. Throws on a line without CR LF or a first line
// without a time stamp.
std::vector<std::string> ReadLogEntries(const std::string& fileName);

} // namespace testsupport
