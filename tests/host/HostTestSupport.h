#pragma once
// Fixtures shared by the host, hand, widget and whole-process tests: the shared test support under the
// names these tests use, the day log file of a data directory, and ports held or probed.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/support/FileText.h"
#include "tests/support/RecordingPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace hosttest {

using testsupport::Exchange;
using testsupport::FreePort;
using testsupport::ReadFile;
using testsupport::ReadLogEntries;
using testsupport::TRecordingPeer;
using testsupport::TTempDir;
using testsupport::TWireClient;
using testsupport::WireTimeoutSeconds;
using testsupport::WriteFile;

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

// A plain listener that occupies a port for as long as it lives.
class TPortBlocker {
public:
    TPortBlocker()
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(FSocket, 1) != 0)
            throw std::system_error(errno, std::generic_category(), "listen");
        socklen_t length = sizeof address;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
    }
    TPortBlocker(const TPortBlocker&) = delete;
    TPortBlocker& operator=(const TPortBlocker&) = delete;
    ~TPortBlocker() { ::close(FSocket); }
    uint16_t Port() const { return FPort; }

private:
    int FSocket = -1;
    uint16_t FPort = 0;
};

// Whether a fresh listener could take the port now (with SO_REUSEADDR, as the server binds).
inline bool PortIsFree(uint16_t port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    const int reuse = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
                      && ::listen(probe, 1) == 0;
    ::close(probe);
    return free;
}

} // namespace hosttest
