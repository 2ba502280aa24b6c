#pragma once
// The service manager's end of NOTIFY_SOCKET: a datagram socket bound to a file.

#include <optional>
#include <string>

namespace testsupport {

class TNotifySocket {
public:
    // Binds path; throws std::runtime_error when it cannot.
    explicit TNotifySocket(const std::string& path);
    ~TNotifySocket();
    TNotifySocket(const TNotifySocket&) = delete;
    TNotifySocket& operator=(const TNotifySocket&) = delete;

    // The next message; nullopt when none came within WireTimeoutSeconds.
    std::optional<std::string> Receive();
    // Sends to itself until its queue takes no more, as when a manager stops reading: a blocking send to it
    // would then wait. Throws std::runtime_error when the queue does not fill.
    void FillQueue();

private:
    const int FSocket;
    const std::string FPath;
};

}  // namespace testsupport
