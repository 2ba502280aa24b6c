/*
 * Runs NotifyServiceManager against real datagram sockets and checks both what arrives and the
 * warning text it returns. A test binds the receiving socket first, then puts its name in
 * NOTIFY_SOCKET for the current scope, then sends a state. An empty return covers delivery as well
 * as a missing or unusable name, so the delivery test must also read the socket to tell them
 * apart.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "host/ServiceNotifyUnit.h"
#include "tests/support/Environment.h"
#include "tests/support/NotifySocket.h"
#include "tests/support/TempDir.h"

namespace {

// A service manager's notification socket, bound to a path or, for a name starting with '@', to an
// abstract name.
class TNotificationSocket {
public:
    explicit TNotificationSocket(const std::string& name)
        : FFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts out zeroed, so copying the name without its terminator still leaves a
        // terminated path.
        std::memcpy(address.sun_path, name.data(), name.size());
        if (name[0] == '@')
            address.sun_path[0] = '\0';
        // A path is counted with its closing zero, an abstract name without it, because there a
        // trailing zero would belong to the name. "/tmp/n" adds 6 + 1 bytes, "@ab" adds 3.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] == '/'));
        EXPECT_EQ(::bind(FFd, reinterpret_cast<const sockaddr*>(&address), length), 0) << std::strerror(errno);
        // A state that does not arrive makes recv fail after five seconds instead of hanging the
        // test.
        timeval wait{5, 0};
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~TNotificationSocket() { ::close(FFd); }

    std::string Receive()
    {
        char message[256];
        const ssize_t length = ::recv(FFd, message, sizeof message, 0);
        return length < 0 ? std::string() : std::string(message, static_cast<std::size_t>(length));
    }

private:
    const int FFd;
};

TEST(ServiceNotifyTest, StateReachesAPathOrAnAbstractSocket)
{
    const testsupport::TTempDir dir;
    // The process id keeps test runs in parallel from binding the same abstract name, which no
    // temporary directory separates.
    for (const std::string& name : {dir.File("notify"), "@kx720-notify-test-" + std::to_string(::getpid())}) {
        TNotificationSocket manager(name);
        const testsupport::TScopedVariable socket("NOTIFY_SOCKET", name.c_str());
        EXPECT_EQ(NotifyServiceManager("READY=1"), "");
        EXPECT_EQ(manager.Receive(), "READY=1") << name;
    }
}

TEST(ServiceNotifyTest, NothingHappensWithoutOrWithAnUnusableSocketName)
{
    for (const char* name : {static_cast<const char*>(nullptr), "", "relative/name", "/nonexistent/notify"}) {
        const testsupport::TScopedVariable socket("NOTIFY_SOCKET", name);
        EXPECT_EQ(NotifyServiceManager("READY=1"), "");  // returns without error or signal
    }
}

// A manager that reads nothing must not hold the program: the state is passed over with a warning.
TEST(ServiceNotifyTest, FullQueueIsWarnedAndPassedOver)
{
    const testsupport::TTempDir dir;
    testsupport::TNotifySocket manager(dir.File("notify"));
    manager.FillQueue();
    const testsupport::TScopedVariable socket("NOTIFY_SOCKET", dir.File("notify").c_str());
    EXPECT_EQ(NotifyServiceManager("STOPPING=1"), "STOPPING=1 not sent to the service manager: its notification "
                                                  "socket " +
                                                      dir.File("notify") + " is full");
}

}  // namespace
