#pragma once
#include <cstdint>
#include <optional>
#include <string>

// A process that listens on a TCP port, as the system shows it.
struct TPortHolder {
    uint32_t Pid = 0;
    // Its command name (on Linux /proc/PID/comm), e.g. "kx720hand".
    std::string Program;
    // The user it runs as.
    std::string User;
};

// The process listening on TCP port (IPv4 or IPv6) on this machine, when the system lets this user see it (on
// Linux: the listening socket in /proc/net/tcp and tcp6, then a process holding that socket among the
// descriptors this user may read: its own processes; every process for root). Empty when none is seen.
std::optional<TPortHolder> ListeningProcess(uint16_t port);

// This program's own command name, as another of its processes shows in TPortHolder::Program.
inline constexpr const char* OwnProgramName = "kx720hand";
