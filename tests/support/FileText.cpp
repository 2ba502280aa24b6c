/*
 * Reads and writes whole files without newline translation, and turns a log file into its
 * messages, without time stamps and continuation tabs, so that tests can compare them. A malformed
 * log throws instead of giving a partial list.
 */
#include "tests/support/FileText.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace testsupport {

// A file that cannot be opened reads as an empty string.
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

namespace {

// The text an entry was logged with: the tab after each of its line breaks dropped.
std::string Unindented(const std::string& logged)
{
    std::string text;
    for (std::size_t i = 0; i < logged.size(); ++i) {
        text += logged[i];
        // CR LF counts as one break, so the tab is looked for after the LF: a, CR LF, tab, b
        // becomes a, CR LF, b.
        if (logged[i] == '\r' && i + 1 < logged.size() && logged[i + 1] == '\n')
            text += logged[++i];
        if ((logged[i] == '\r' || logged[i] == '\n') && i + 1 < logged.size()) {
            if (logged[i + 1] != '\t')
                throw std::runtime_error("log continuation line without a tab: " + logged);
            ++i;
        }
    }
    return text;
}

}  // namespace

std::vector<std::string> ReadLogEntries(const std::string& fileName)
{
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
    std::vector<std::string> entries;
    const std::string text = ReadFile(fileName);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        // A line break followed by a tab belongs to the entry; the first one without a tab ends
        // it.
        while ((end = text.find("\r\n", end)) != std::string::npos && end + 2 < text.size() && text[end + 2] == '\t')
            end += 2;
        if (end == std::string::npos)
            throw std::runtime_error("log entry without CR LF: " + text.substr(at));
        const std::string entry = text.substr(at, end - at);
        std::smatch match;
        if (!std::regex_search(entry, match, stamp))
            throw std::runtime_error("log entry without a time stamp: " + entry);
        entries.push_back(Unindented(entry.substr(match.length())));
        at = end + 2;
    }
    return entries;
}

std::vector<std::string> WithoutPeerPorts(std::vector<std::string> entries)
{
    static const std::regex peerEntry(R"((连接来自 (\[[0-9a-f:.]+\]|[0-9.]+)):([1-9][0-9]{0,4}))");
    for (std::string& entry : entries) {
        std::smatch match;
        // The pattern lets five digits through, so the range is checked here: 65535 is replaced,
        // 70000 stays.
        if (std::regex_match(entry, match, peerEntry) && std::stoi(match[3]) < 65536)
            entry = match[1].str() + ":port";
    }
    return entries;
}

}  // namespace testsupport
