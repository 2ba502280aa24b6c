// Helpers of the command tests: trace look-ups and a temporary time zone.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ReaderFixture.h"
#include "tools/virtual-reader/VirtualReader.h"

namespace kx720 {

// The occurrence-th command (from 0) whose code C[1] is code.
inline std::optional<Report> CommandWithCode(const std::vector<TraceEntry>& trace, uint8_t code, int occurrence = 0)
{
    for (const TraceEntry& entry : trace)
        if (entry.command && entry.report[1] == code && occurrence-- == 0)
            return entry.report;
    return std::nullopt;
}

// The reply that followed the occurrence-th command whose code is code; none if it went unanswered.
inline std::optional<Report> ReplyToCode(const std::vector<TraceEntry>& trace, uint8_t code, int occurrence = 0)
{
    for (size_t i = 0; i < trace.size(); ++i) {
        if (!trace[i].command || trace[i].report[1] != code || occurrence-- != 0)
            continue;
        if (i + 1 < trace.size() && !trace[i + 1].command)
            return trace[i + 1].report;
        return std::nullopt;
    }
    return std::nullopt;
}

// A virtual reader that announces another vendor id, so the library finds no reader.
inline VirtualReaderOptions ForeignReader()
{
    VirtualReaderOptions options;
    options.vendorId = 0x1234;
    return options;
}

// Sets TZ for the life of the object and restores the previous zone.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            FPrevious = old;
        SetEnvironment("TZ", zone);
        ReadZone();
    }
    ~TimeZone()
    {
        SetEnvironment("TZ", FPrevious ? FPrevious->c_str() : nullptr);
        ReadZone();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    static void ReadZone()
    {
#ifdef _WIN32
        _tzset();
#else
        tzset();
#endif
    }

    std::optional<std::string> FPrevious;
};

}  // namespace kx720
