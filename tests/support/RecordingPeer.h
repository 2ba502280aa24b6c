#pragma once
// A connection for handler tests: records every write, or fails every write like a vanished PMS.

#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "interface/PeerConnectionUnit.h"

namespace testsupport {

class TRecordingPeer : public TPeerConnection {
public:
    explicit TRecordingPeer(bool gone = false)
        : Gone(gone)
    {
    }
    void WriteBytes(std::string_view bytes) override
    {
        if (Gone)
            throw std::system_error(std::make_error_code(std::errc::broken_pipe), "Socket Error");
        std::lock_guard guard(FLock);
        Writes.emplace_back(bytes);
    }

    // Set to make writes fail as when the PMS has closed its end.
    bool Gone;
    std::vector<std::string> Writes;

private:
    std::mutex FLock;
};

}  // namespace testsupport
