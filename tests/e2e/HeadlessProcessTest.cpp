// The real kx720hand executable in headless mode, driven as an installation would drive it.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/DayLogFile.h"
#include "tests/e2e/VirtualReaderNotice.h"
#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using namespace std::string_literals;
using Entries = std::vector<std::string>;

// One run of kx720hand with its standard output and error captured in files of its data directory.
class TProgramRun {
public:
    TProgramRun(const testsupport::TTempDir& dir, const std::vector<std::string>& arguments)
        : FDir(dir)
        ,
        // No reader: a virtual reader socket that nobody serves, whatever hardware is attached.
        FProcess(KX720HAND_EXECUTABLE, arguments, {"KX720_VIRTUAL_READER=" + dir.File("no-reader.sock")}, OutFile(),
                 ErrFile())
    {
    }

    // The exit code once the process has ended; nullopt when it is still running after the guard.
    std::optional<int> WaitForExit() { return FProcess.WaitForExit(); }
    // True once the process accepts connections on port (it listens only after its start line).
    bool WaitUntilListening(uint16_t port) { return testsupport::WaitUntilListening(port); }
    void Signal(int signal) { FProcess.Signal(signal); }
    std::string Out() const { return testsupport::ReadFile(OutFile()); }
    std::string Err() const { return testsupport::ReadFile(ErrFile()); }

private:
    std::string OutFile() const { return FDir.File("stdout.txt"); }
    std::string ErrFile() const { return FDir.File("stderr.txt"); }

    const testsupport::TTempDir& FDir;
    testsupport::TChildProcess FProcess;
};

class HeadlessProcessTest : public testing::Test {
protected:
    void WriteOptions(uint16_t port)
    {
        testsupport::WriteFile(Dir.File("Option.ini"),
                               "[SysOption]\r\nHandPortNo=" + std::to_string(port) + "\r\n[Http]\r\nEnabled=0\r\n");
    }

    testsupport::TTempDir Dir;
};

const std::string StartLine = "手牌接口监听服务器已经启动...";
const std::string StopLine = "接口监听服务器已经停止。";

TEST_F(HeadlessProcessTest, AnswersReadHandWithoutReaderAndStopsCleanlyOnSigterm)
{
    const uint16_t port = testsupport::FreePort();
    WriteOptions(port);
    TProgramRun run(Dir, {"--headless", "--data-dir", Dir.Dir()});
    ASSERT_TRUE(run.WaitUntilListening(port)) << run.Err();

    const std::string request = "<Request type=\"ReadHand\"/>";
    const std::string response = "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>"
                                 "<ResultMessage>读手牌卡失败</ResultMessage><HandNo></HandNo></DoorResponse>";
    EXPECT_EQ(testsupport::Exchange(port, request + "\0"s), response + "\0"s);

    run.Signal(SIGTERM);
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(run.Out(), StartLine + "\n" + StopLine + "\n");
    // The installer learns why on standard error; the day log keeps its own text.
    EXPECT_EQ(run.Err(), "kx720hand: warning: " + e2etest::VirtualReaderNotice(Dir.File("no-reader.sock")) +
                             "\nkx720hand: warning: no KX720 reader found: nothing at " + Dir.File("no-reader.sock") +
                             " (KX720_VIRTUAL_READER)\n");
    EXPECT_EQ(testsupport::WithoutPeerPorts(testsupport::ReadLogEntries(e2etest::OnlyLogFile(Dir.Dir()))),
              (Entries{e2etest::VirtualReaderNotice(Dir.File("no-reader.sock")), "USB接口未找到KX720读卡器!",
                       "连接来自 127.0.0.1:port", "收到消息: \r\n" + request, "执行操作->", "读手牌失败1",
                       "原因:no-reader 未找到读卡器", "读手牌失败", "返回数据:" + response, "完成一次操作"}));
    EXPECT_TRUE(testsupport::PortIsFree(port));
}

TEST_F(HeadlessProcessTest, SigintStopsLikeSigterm)
{
    const uint16_t port = testsupport::FreePort();
    WriteOptions(port);
    TProgramRun run(Dir, {"--headless", "--data-dir=" + Dir.Dir()});
    ASSERT_TRUE(run.WaitUntilListening(port)) << run.Err();
    run.Signal(SIGINT);
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(run.Out(), StartLine + "\n" + StopLine + "\n");
}

TEST_F(HeadlessProcessTest, PortInUseExitsWithErrorNamingPort)
{
    testsupport::TPortBlocker blocker;
    WriteOptions(blocker.Port());
    TProgramRun run(Dir, {"--headless", "--data-dir", Dir.Dir()});
    const std::optional<int> exitCode = run.WaitForExit();
    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 1);
    EXPECT_NE(run.Err().find(std::to_string(blocker.Port())), std::string::npos) << run.Err();
    EXPECT_NE(run.Err().find("Address already in use"), std::string::npos) << run.Err();
}

struct TCommandCase {
    std::vector<std::string> Arguments;
    int ExitCode;
    const char* OutBegins;  // "": nothing at all on standard output
    const char* ErrBegins;  // "": nothing at all on standard error
};

// The stream begins with the expected text, or is empty when that text is.
void ExpectBeginning(const std::string& stream, const std::string& expected)
{
    if (expected.empty())
        EXPECT_EQ(stream, "");
    else
        EXPECT_EQ(stream.substr(0, expected.size()), expected) << stream;
}

class CommandLineProcessTest : public HeadlessProcessTest, public testing::WithParamInterface<TCommandCase> {};

TEST_P(CommandLineProcessTest, ExitsWithCodeAndText)
{
    const TCommandCase& c = GetParam();
    TProgramRun run(Dir, c.Arguments);
    EXPECT_EQ(run.WaitForExit(), c.ExitCode);
    ExpectBeginning(run.Out(), c.OutBegins);
    ExpectBeginning(run.Err(), c.ErrBegins);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineProcessTest,
    testing::Values(
        TCommandCase{{"--version"}, 0, "kx720hand 1.1.0.0\n", ""},
        TCommandCase{{"--help"}, 0, "Usage: kx720hand [--headless | --check] [--data-dir DIR | --user-data-dir]\n", ""},
        TCommandCase{{"--headless", "--port", "1"}, 2, "", "kx720hand: unknown argument: --port\nUsage: kx720hand "},
        TCommandCase{{"--headless", "--data-dir"}, 2, "", "kx720hand: --data-dir needs a directory\nUsage: kx720hand "},
        TCommandCase{{"--headless", "--data-dir", "/nonexistent/kx720"},
                     1,
                     "",
                     "kx720hand: data directory does not exist: /nonexistent/kx720/\n"}),
    testsupport::NamedBy([](const TCommandCase& c) { return testsupport::Joined(c.Arguments); }));

}  // namespace
