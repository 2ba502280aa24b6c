// kx720hand --headless under a service manager: READY=1 on NOTIFY_SOCKET once the port accepts, and
// STOPPING=1 when a stop begins.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "tests/host/HostTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace {

// The service manager's end: a datagram socket bound to a file.
class TNotifySocket {
public:
    explicit TNotifySocket(const std::string& path) : FSocket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            throw std::runtime_error("cannot bind " + path);
        const timeval limit{hosttest::WireTimeoutSeconds, 0};
        ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }
    ~TNotifySocket() { ::close(FSocket); }

    // The next message; nullopt when none came within the guard time.
    std::optional<std::string> Receive()
    {
        char buffer[4096];
        const ssize_t length = ::recv(FSocket, buffer, sizeof buffer, 0);
        if (length < 0)
            return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(length));
    }

private:
    const int FSocket;
};

TEST(ServiceNotifyTest, SaysReadyOnceThePortAcceptsAndStoppingAtSigterm)
{
    hosttest::TTempDir dir;
    const uint16_t port = hosttest::FreePort();
    hosttest::WriteFile(dir.File("Option.ini"), "[SysOption]\nHandPortNo=" + std::to_string(port) + "\n");
    TNotifySocket notify(dir.File("notify.sock"));
    testsupport::TChildProcess program(KX720HAND_EXECUTABLE, {"--headless", "--data-dir", dir.Dir()},
                                       {"NOTIFY_SOCKET=" + dir.File("notify.sock"), "KX720_VIRTUAL_READER="},
                                       dir.File("program.txt"));

    EXPECT_EQ(notify.Receive(), "READY=1") << hosttest::ReadFile(dir.File("program.txt"));
    // Nothing waits here: whoever acts on READY=1 at once must find the port accepting.
    EXPECT_NO_THROW(hosttest::TWireClient client(port));

    program.Signal(SIGTERM);
    EXPECT_EQ(notify.Receive(), "STOPPING=1");
    EXPECT_EQ(program.WaitForExit(), 0);
}

TEST(ServiceNotifyTest, WithoutNotifySocketStartsAndStopsAsBefore)
{
    hosttest::TTempDir dir;
    const uint16_t port = hosttest::FreePort();
    hosttest::WriteFile(dir.File("Option.ini"), "[SysOption]\nHandPortNo=" + std::to_string(port) + "\n");
    testsupport::TChildProcess program(KX720HAND_EXECUTABLE, {"--headless", "--data-dir", dir.Dir()},
                                       {"NOTIFY_SOCKET=", "KX720_VIRTUAL_READER="}, dir.File("program.txt"),
                                       dir.File("errors.txt"));
    ASSERT_TRUE(testsupport::WaitUntilListening(port));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_EQ(hosttest::ReadFile(dir.File("program.txt")), "手牌接口监听服务器已经启动...\n接口监听服务器已经停止。\n");
}

} // namespace
