/*
 * Reads this process's figures from Linux: times and memory from /proc/self/stat, the boot time
 * from /proc/stat, open descriptors from /proc/self/fd and their limit from getrlimit. The kernel
 * counts these times in clock ticks and resident memory in pages, so ReadProcessFigures converts
 * them to seconds and bytes.
 */
#include "endpoint/ProcessMetricsUnit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The fields of /proc/self/stat after the command name, which may hold blanks and parentheses: the first
// of them is field 3 (the state).
std::vector<std::string> StatFieldsFromThird()
{
    std::ifstream file("/proc/self/stat");
    const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The last parenthesis ends the name, as no later field holds one: in "7 (a) b) S 1" the
    // fields start at S.
    const std::size_t nameEnd = line.rfind(')');
    std::vector<std::string> fields;
    if (nameEnd == std::string::npos)
        return fields;
    std::istringstream rest(line.substr(nameEnd + 1));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// The system's boot time (btime of /proc/stat), seconds since the epoch; 0 when unknown.
uint64_t BootTimeSeconds()
{
    std::ifstream file("/proc/stat");
    for (std::string key; file >> key;) {
        if (key == "btime") {
            uint64_t seconds = 0;
            file >> seconds;
            return seconds;
        }
        // Skips the rest of the line, so that the next key read is a line's first word.
        file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

uint64_t OpenDescriptors()
{
    std::error_code error;
    uint64_t count = 0;
    // The iterator's own descriptor on the directory is counted too. An error ends the count where
    // it stands, at 0 if the directory cannot be opened.
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
         entry.increment(error))
        ++count;
    return count;
}

}  // namespace

std::optional<TProcessFigures> ReadProcessFigures()
{
    // utime, stime (fields 14, 15), starttime (22), rss (24), counted from field 3.
    const std::vector<std::string> fields = StatFieldsFromThird();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const uint64_t bootTime = BootTimeSeconds();
    rlimit descriptors{};
    // Field 24, the last one used, has index 21, hence at least 22 fields.
    if (fields.size() < 22 || ticksPerSecond <= 0 || pageSize <= 0 || bootTime == 0 ||
        ::getrlimit(RLIMIT_NOFILE, &descriptors) != 0)
        return std::nullopt;
    const auto field = [&fields](int number) {
        return std::strtod(fields[static_cast<std::size_t>(number - 3)].c_str(), nullptr);
    };
    TProcessFigures figures;
    figures.CpuSeconds = (field(14) + field(15)) / static_cast<double>(ticksPerSecond);
    // starttime counts from boot: 5000 ticks at 100 per second put the start 50 seconds after it.
    figures.StartTimeSeconds = static_cast<double>(bootTime) + field(22) / static_cast<double>(ticksPerSecond);
    figures.ResidentBytes = static_cast<uint64_t>(field(24)) * static_cast<uint64_t>(pageSize);
    figures.OpenFds = OpenDescriptors();
    figures.MaxFds = descriptors.rlim_cur;
    return figures;
}
