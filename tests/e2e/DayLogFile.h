#pragma once
// The day log file the program wrote in its data directory.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace e2etest {

// The one day log file the program wrote in dir, or "" when there is none.
inline std::string OnlyLogFile(const std::string& dir)
{
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".LOG")
            continue;
        if (!found.empty())
            throw std::runtime_error("more than one log file in " + dir);
        found = entry.path().string();
    }
    return found;
}

}  // namespace e2etest
