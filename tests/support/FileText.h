#pragma once
// Whole files as bytes, and the entries of the program's log files.

#include <string>
#include <vector>

namespace testsupport {

// The file's bytes; "" when it cannot be read.
std::string ReadFile(const std::string& fileName);
void WriteFile(const std::string& fileName, const std::string& content);

// The entries of a log file without their time stamps, each as the text it was logged with (its line
// breaks kept, the tab the log puts after each dropped). Missing file: no entries. Throws on an entry
// without CR LF or a time stamp, or a continuation line without its tab.
std::vector<std::string> ReadLogEntries(const std::string& fileName);
// entries with the port of every peer entry ("连接来自 address:port", the system's choice) written as "port",
// once it is checked to be one.
std::vector<std::string> WithoutPeerPorts(std::vector<std::string> entries);

}  // namespace testsupport
