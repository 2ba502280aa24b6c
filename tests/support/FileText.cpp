#include "tests/support/FileText.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace testsupport {

std::string ReadFile(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& fileName, const std::string& content)
{
    std::ofstream(fileName, std::ios::binary | std::ios::trunc) << content;
}

std::vector<std::string> ReadLogEntries(const std::string& fileName)
{
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
    std::vector<std::string> entries;
    const std::string text = ReadFile(fileName);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            throw std::runtime_error("log line without CR LF: " + text.substr(at));
        const std::string line = text.substr(at, end - at);
        std::smatch match;
        if (std::regex_search(line, match, stamp))
            entries.push_back(line.substr(match.length()));
        else if (!entries.empty())
            entries.back() += "\r\n" + line;
        else
            throw std::runtime_error("log starts without a time stamp: " + line);
        at = end + 2;
    }
    return entries;
}

} // namespace testsupport
