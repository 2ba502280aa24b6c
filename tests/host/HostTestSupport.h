#pragma once
// Fixtures shared by the host, hand, widget and whole-process tests: the shared test support under the
// names these tests use, and the day log file of a data directory.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/FileText.h"
#include "tests/support/RecordingPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace hosttest {

using testsupport::Exchange;
using testsupport::FreePort;
using testsupport::PortIsFree;
using testsupport::ReadFile;
using testsupport::ReadLogEntries;
using testsupport::TPortBlocker;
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

} // namespace hosttest
