#pragma once
#include <cstdint>
#include <optional>

// What the standard process_* metrics tell of this process.
struct TProcessFigures {
    double StartTimeSeconds = 0;  // since the Unix epoch
    double CpuSeconds = 0;        // user and system
    uint64_t ResidentBytes = 0;
    uint64_t OpenFds = 0;
    uint64_t MaxFds = 0;  // the soft limit
};

// This process's figures as the system keeps them; nothing when they cannot be read.
std::optional<TProcessFigures> ReadProcessFigures();
