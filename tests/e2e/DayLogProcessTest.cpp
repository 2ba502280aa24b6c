// The day log of the real kx720hand against what a careless administrator or a flooding peer does to it:
// something else in its place, before the start or while it runs, and a day's worth of junk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "admin/LogFileUnit.h"
#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using namespace std::string_literals;

// The s suffix keeps the NUL inside the literal, which conversion from a plain C string would
// drop. Both the request and the expected answer carry it as their last byte.
const std::string ReadRequest = "<Request type=\"ReadHand\"/>\0"s;
// Without a reader the PMS is still answered.
const std::string ReadFailed = "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>"
                               "<ResultMessage>读手牌卡失败</ResultMessage><HandNo></HandNo></DoorResponse>\0"s;

// kx720hand --headless on a free port in its own data directory, killed by the guard if SIGTERM fails.
class TServerRun {
public:
    // Option.ini is written before the process starts, so whatever a test wants the server to meet
    // at its start must be in dir before this object is made. Each line of serverSection brings
    // its own line end.
    TServerRun(const testsupport::TTempDir& dir, const std::string& serverSection = "")
        : FDir(dir)
        , FPort(testsupport::FreePort())
    {
        testsupport::WriteFile(dir.File("Option.ini"), "[SysOption]\r\nHandPortNo=" + std::to_string(FPort) +
                                                           "\r\n[Server]\r\n" + serverSection);
        // No test here creates no-reader.sock, so a read request has no reader to reach and
        // ReadFailed is the one right answer.
        FProcess.emplace(KX720HAND_EXECUTABLE, std::vector<std::string>{"--headless", "--data-dir", dir.Dir()},
                         std::vector<std::string>{"KX720_VIRTUAL_READER=" + dir.File("no-reader.sock")},
                         dir.File("stdout.txt"), dir.File("stderr.txt"));
    }

    uint16_t Port() const { return FPort; }
    std::optional<int> Stop()
    {
        // An empty result compares unequal to 0, so a test that expects 0 also fails when no exit
        // code was obtained.
        FProcess->Signal(SIGTERM);
        return FProcess->WaitForExit();
    }
    // Reads the file anew on each call, so a test can poll it while the server runs and read it
    // again after Stop.
    std::string Err() const { return testsupport::ReadFile(FDir.File("stderr.txt")); }

private:
    // Only a reference: the directory must outlive the run, so tests declare it first.
    const testsupport::TTempDir& FDir;
    const uint16_t FPort;
    std::optional<testsupport::TChildProcess> FProcess;
};

// Counts matches that don't overlap, since the search resumes behind each one: "aa" is found once
// in "aaa". The part must not be empty, or the search would not advance.
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

struct TPlaceCase {
    std::string Name;
    // Puts something in place of the day log dayLog, with target the file a link would reach.
    std::function<void(const std::string& dayLog, const std::string& target)> Make;
    std::string Warning;  // part of the one warning on standard error
};

// The target lies outside the data directory. Text written through a link would end up there, so
// its unchanged content shows that the link was not followed.
class DayLogPlaceTest : public testing::TestWithParam<TPlaceCase> {
protected:
    testsupport::TTempDir Dir;
    testsupport::TTempDir Outside;
    const std::string Target = Outside.File("target.txt");
    std::string DayLog() const { return TLogFile::DayFileName(Dir.Dir()); }
};

TEST_P(DayLogPlaceTest, BeforeTheStartTheServerWarnsOnceAnswersAndStopsOnSigterm)
{
    // The target must exist before Make runs, because a hard link can only be made to an existing
    // file.
    testsupport::WriteFile(Target, "kept\n");
    GetParam().Make(DayLog(), Target);
    TServerRun run(Dir);
    ASSERT_TRUE(testsupport::WaitUntilListening(run.Port())) << run.Err();
    // Three requests give the server several occasions to log, so a warning repeated per entry
    // would push the count above one.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(testsupport::Exchange(run.Port(), ReadRequest), ReadFailed);
    EXPECT_EQ(run.Stop(), 0);
    // Counted after the process has ended, when no further warning can be added.
    EXPECT_EQ(Count(run.Err(), GetParam().Warning), 1u) << run.Err();
    EXPECT_EQ(testsupport::ReadFile(Target), "kept\n");
}

TEST_P(DayLogPlaceTest, WhileRunningTheServerWarnsOnceAnswersAndStopsOnSigterm)
{
    testsupport::WriteFile(Target, "kept\n");
    TServerRun run(Dir);
    ASSERT_TRUE(testsupport::WaitUntilListening(run.Port())) << run.Err();
    EXPECT_EQ(testsupport::Exchange(run.Port(), ReadRequest), ReadFailed);
    // The first request has made an ordinary log, which proves that the server was logging before
    // its file is exchanged.
    ASSERT_TRUE(std::filesystem::is_regular_file(DayLog()));
    // Renaming leaves the server's open file intact but frees the name, so Make can put its own
    // object there.
    std::filesystem::rename(DayLog(), Dir.File("moved.LOG"));
    GetParam().Make(DayLog(), Target);
    // The log looks its file up by name once a second: answered all the while, warned within a second.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::WireTimeoutSeconds);
    // Runs at least three rounds, then goes on until the warning shows or the time is up. Running
    // out of time ends the loop without a failure; the count after Stop reports it.
    for (int i = 0; i < 3 || (Count(run.Err(), GetParam().Warning) == 0 && std::chrono::steady_clock::now() < end);
         ++i) {
        EXPECT_EQ(testsupport::Exchange(run.Port(), ReadRequest), ReadFailed);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(Count(run.Err(), GetParam().Warning), 1u) << run.Err();
    EXPECT_EQ(testsupport::ReadFile(Target), "kept\n");
}

// Each of the three places runs through both tests above, which makes six cases. The fifo has no
// use for the target, so that file stays untouched there in any event.
INSTANTIATE_TEST_SUITE_P(Places, DayLogPlaceTest,
                         testing::Values(TPlaceCase{"Fifo",
                                                    [](const std::string& dayLog, const std::string&) {
                                                        ::mkfifo(dayLog.c_str(), 0600);
                                                    },
                                                    "is no regular file"},
                                         TPlaceCase{"HardLink",
                                                    [](const std::string& dayLog, const std::string& target) {
                                                        std::filesystem::create_hard_link(target, dayLog);
                                                    },
                                                    "is a hard link"},
                                         TPlaceCase{"SymbolicLink",
                                                    [](const std::string& dayLog, const std::string& target) {
                                                        std::filesystem::create_symlink(target, dayLog);
                                                    },
                                                    "is a symbolic link"}),
                         testsupport::NamedBy([](const TPlaceCase& c) { return c.Name; }));

TEST(DayLogCeilingTest, AFloodFillsTheDayOnlyToItsCeilingAndTheServerStillAnswers)
{
    testsupport::TTempDir dir;
    TServerRun run(dir, "LogMaxMegabytesPerDay=1\r\n");
    ASSERT_TRUE(testsupport::WaitUntilListening(run.Port())) << run.Err();
    // The name is taken once, so all size readings concern the same file.
    const std::string dayLog = TLogFile::DayFileName(dir.Dir());
    // The most a request can be, all control bytes, each four bytes of log were the body not cut.
    const std::string junk(16384, '\x01');
    constexpr uint64_t Ceiling = 1024 * 1024;
    constexpr int Guard = 20000;  // requests; the log must stop growing long before
    int unchanged = 0;
    uint64_t size = 0;
    // Ends after 100 requests in a row that left the size alone, or at the guard. Any growth sets
    // the count back to 0, so a pause of 99 requests followed by one more entry doesn't pass.
    for (int sent = 0; sent < Guard && unchanged < 100; ++sent) {
        EXPECT_EQ(testsupport::Exchange(run.Port(), junk + "\0"s), "");
        const uint64_t now = std::filesystem::file_size(dayLog);
        unchanged = now == size ? unchanged + 1 : 0;
        size = now;
    }
    EXPECT_EQ(unchanged, 100) << "the day log still grows";
    // The bound is 1048576 + 131072 + 512 = 1180160 bytes: the ceiling, an eighth above it and a
    // little room.
    EXPECT_LE(size, Ceiling + Ceiling / 8 + 512);
    EXPECT_EQ(testsupport::Exchange(run.Port(), ReadRequest), ReadFailed);
    // Even an answered request adds nothing once the log is full.
    EXPECT_EQ(std::filesystem::file_size(dayLog), size);
    const std::string log = testsupport::ReadFile(dayLog);
    // The log announces in two separate entries that the ceiling is reached and that nothing more
    // is recorded today. Each must appear once, however long the flood lasts.
    EXPECT_EQ(Count(log, "今日日志已达上限 1 MB"), 1u);
    EXPECT_EQ(Count(log, "今天不再记录任何条目"), 1u);

    testsupport::TTempDir scratch;
    const testsupport::TProgramRun check =
        testsupport::RunProgram(KX720HAND_EXECUTABLE, {"--check", "--data-dir", dir.Dir()},
                                {"KX720_VIRTUAL_READER=" + dir.File("no-reader.sock")}, scratch.Dir());
    // The check runs while the server is still up. At the upper bound above, 1180160 / 1048576 is
    // about 1.13, which is shown as 1.1 MB.
    EXPECT_NE(
        check.Output.find("note  today's day log " + dayLog + " holds 1.1 MB and has reached its ceiling of 1 MB"),
        std::string::npos)
        << check.Output;
    EXPECT_EQ(run.Stop(), 0);
}

}  // namespace
