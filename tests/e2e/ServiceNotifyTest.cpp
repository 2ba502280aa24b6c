// kx720hand --headless under a service manager: READY=1 on NOTIFY_SOCKET once the port accepts, and
// STOPPING=1 when a stop begins.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/NotifySocket.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using testsupport::TNotifySocket;

// Follows one start and stop through the socket, where the order of the messages matters: each
// Receive takes the next one, so an early STOPPING=1 or a second READY=1 would fail.
TEST(ServiceNotifyTest, SaysReadyOnceThePortAcceptsAndStoppingAtSigterm)
{
    testsupport::TTempDir dir;
    const uint16_t port = testsupport::FreePort();
    testsupport::WriteFile(dir.File("Option.ini"),
                           "[SysOption]\nHandPortNo=" + std::to_string(port) + "\n[Http]\nEnabled=0\n");
    // Created before the program starts, so that the socket is already there when READY=1 is sent.
    TNotifySocket notify(dir.File("notify.sock"));
    testsupport::TChildProcess program(KX720HAND_EXECUTABLE, {"--headless", "--data-dir", dir.Dir()},
                                       {"NOTIFY_SOCKET=" + dir.File("notify.sock"), "KX720_VIRTUAL_READER="},
                                       dir.File("program.txt"));

    EXPECT_EQ(notify.Receive(), "READY=1") << testsupport::ReadFile(dir.File("program.txt"));
    // Nothing waits here: whoever acts on READY=1 at once must find the port accepting.
    EXPECT_NO_THROW(testsupport::TWireClient client(port));

    program.Signal(SIGTERM);
    EXPECT_EQ(notify.Receive(), "STOPPING=1");
    // Exit code 0 shows that the program handled SIGTERM and ended by itself instead of being
    // killed by it.
    EXPECT_EQ(program.WaitForExit(), 0);
}

// A service manager that no longer reads: the server still starts, says it could not tell, and stops on
// SIGTERM instead of waiting on the socket.
TEST(ServiceNotifyTest, FullNotifySocketNeitherHoldsTheStartNorTheStop)
{
    testsupport::TTempDir dir;
    const uint16_t port = testsupport::FreePort();
    testsupport::WriteFile(dir.File("Option.ini"), "[SysOption]\nHandPortNo=" + std::to_string(port) + "\n");
    TNotifySocket notify(dir.File("notify.sock"));
    // The queue is filled before the launch, so the very first message already finds no room.
    notify.FillQueue();
    testsupport::TChildProcess program(KX720HAND_EXECUTABLE, {"--headless", "--data-dir", dir.Dir()},
                                       {"NOTIFY_SOCKET=" + dir.File("notify.sock"), "KX720_VIRTUAL_READER="},
                                       dir.File("program.txt"), dir.File("errors.txt"));
    // With the queue full no READY=1 can arrive, so the listening port serves as the sign of a
    // finished start. The signal is sent only after that, to stop a running server and not one
    // still starting.
    ASSERT_TRUE(testsupport::WaitUntilListening(port));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(), 0);
    // Read after the exit, when the warning about STOPPING=1 has been written too.
    const std::string errors = testsupport::ReadFile(dir.File("errors.txt"));
    // Both messages need a warning of their own, such as "kx720hand: warning: READY=1 not sent to
    // the service manager: ...". Searching for it lets other text stand in the error output.
    for (const char* state : {"READY=1", "STOPPING=1"})
        EXPECT_NE(errors.find(std::string("kx720hand: warning: ") + state +
                              " not sent to the service manager: its notification socket " + dir.File("notify.sock") +
                              " is full\n"),
                  std::string::npos)
            << errors;
}

TEST(ServiceNotifyTest, WithoutNotifySocketStartsAndStopsAsBefore)
{
    testsupport::TTempDir dir;
    const uint16_t port = testsupport::FreePort();
    testsupport::WriteFile(dir.File("Option.ini"),
                           "[SysOption]\nHandPortNo=" + std::to_string(port) + "\n[Http]\nEnabled=0\n");
    // Standard output and errors go to separate files, so the comparison at the end sees standard
    // output alone.
    testsupport::TChildProcess program(KX720HAND_EXECUTABLE, {"--headless", "--data-dir", dir.Dir()},
                                       {"NOTIFY_SOCKET=", "KX720_VIRTUAL_READER="}, dir.File("program.txt"),
                                       dir.File("errors.txt"));
    ASSERT_TRUE(testsupport::WaitUntilListening(port));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(), 0);
    // The comparison is exact: one line for the start, one for the stop and nothing about
    // notification. It has to follow the exit, as the second line is written during the stop.
    EXPECT_EQ(testsupport::ReadFile(dir.File("program.txt")),
              "手牌接口监听服务器已经启动...\n接口监听服务器已经停止。\n");
}

}  // namespace
