// Measures the installed program from outside, on this machine:
//  1. IssueHand over TCP end to end (kx720hand --headless with kx720-virtual-reader at 1 ms per reply)
//     against the seven report exchanges that an issue needs, sent raw on one open socket to the same
//     kind of reader in the same run. Target: at most 1.25 times the raw exchanges.
//  2. A remembered answer (a repeated IssueHand RequestID with [Server] RepeatWindowSeconds on) against the
//     IssueHand that made it, with the virtual reader at 2 ms per reply. Target: at least 10 times faster.
//  3. Start-up of --headless until its port accepts connections, and until it reports READY=1; the shared
//     objects the ready server maps.
//  4. Resident memory of the idle program.
//  5. What the register (its journal synced before each answer) adds to an IssueHand at 2 ms per reply.
// Usage: kx720-hand-bench [issue-count]   (default 200)
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/reader/RawReaderConnection.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/NotifySocket.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"
#include "tools/virtual-reader/CardModel.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::TChildProcess;

const std::string IssueRequest = std::string("<Request type=\"IssueHand\"/>") + '\0';

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A private directory with Option.ini naming a free hand port, and more lines when given.
class TBenchDir {
public:
    explicit TBenchDir(const std::string& moreOptions = "")
    {
        testsupport::WriteFile(FDir.File("Option.ini"),
                               "[SysOption]\r\nHandPortNo=" + std::to_string(Port) + "\r\n" + moreOptions);
    }
    std::string Path() const { return FDir.Dir(); }
    const uint16_t Port = testsupport::FreePort();

private:
    testsupport::TTempDir FDir;
};

std::unique_ptr<TChildProcess> StartReader(const TBenchDir& dir, int replyDelayMs = 1)
{
    auto reader = std::make_unique<TChildProcess>(
        VIRTUAL_READER_EXECUTABLE,
        std::vector<std::string>{"--socket", dir.Path() + "reader.sock", "--tag", "3D2C1B0A", "--hand-data", "1122FF33",
                                 "--reply-delay-ms", std::to_string(replyDelayMs)},
        std::vector<std::string>{}, dir.Path() + "reader.txt");
    if (!testsupport::WaitUntilFileHolds(dir.Path() + "reader.txt", "virtual reader listening"))
        throw std::runtime_error("the virtual reader did not start");
    return reader;
}

std::unique_ptr<TChildProcess> StartProgram(const TBenchDir& dir)
{
    auto program = std::make_unique<TChildProcess>(
        KX720HAND_EXECUTABLE, std::vector<std::string>{"--headless", "--data-dir", dir.Path()},
        std::vector<std::string>{"KX720_VIRTUAL_READER=" + dir.Path() + "reader.sock"}, dir.Path() + "program.txt");
    if (!testsupport::WaitUntilListening(dir.Port))
        throw std::runtime_error("kx720hand did not start listening");
    return program;
}

// The reports an issue sends (hand-code read, pairing write with its sound, card read), sent raw.
std::vector<kx720::Report> IssueReports()
{
    const auto& code = kx720::BuiltInLoginCode;
    const auto withLogin = [&code](uint8_t command) {
        return kx720::Report{1, command, code[0], code[1], code[2], code[3], code[4]};
    };
    return {
        withLogin(0x7A),           withLogin(0x65), withLogin(0x7A), kx720::Report{1, 0x91, 2, 0x11, 0x22, 0xFF, 0x33},
        kx720::Report{1, 0x6F, 8}, withLogin(0x7A), withLogin(0x64)};
}

void MeasureIssue(int count)
{
    TBenchDir dir;
    auto reader = StartReader(dir);
    auto program = StartProgram(dir);
    kx720::RawReaderConnection raw(dir.Path() + "reader.sock");
    const std::vector<kx720::Report> reports = IssueReports();
    // Alternate the two so that both see the same machine load.
    double issueTotal = 0, rawTotal = 0;
    for (int i = 0; i < count; ++i) {
        const auto issueStart = Clock::now();
        const std::string answer = testsupport::Exchange(dir.Port, IssueRequest);
        issueTotal += MillisecondsSince(issueStart);
        if (answer.find("<ResultCode>200</ResultCode>") == std::string::npos)
            throw std::runtime_error("IssueHand failed: " + answer);
        const auto rawStart = Clock::now();
        for (const kx720::Report& report : reports)
            raw.Exchange(report);
        rawTotal += MillisecondsSince(rawStart);
    }
    std::printf("IssueHand over TCP:            %8.3f ms mean of %d\n", issueTotal / count, count);
    std::printf("seven raw reader exchanges:    %8.3f ms mean of %d\n", rawTotal / count, count);
    std::printf("ratio (target <= 1.25):        %8.3f\n", issueTotal / rawTotal);
}

void MeasureRepeat(int count)
{
    TBenchDir dir("[Server]\r\nRepeatWindowSeconds=600\r\n");
    auto reader = StartReader(dir, 2);
    auto program = StartProgram(dir);
    double firstTotal = 0, repeatTotal = 0;
    for (int i = 0; i < count; ++i) {
        const std::string request =
            "<Request type=\"IssueHand\"><RequestID>bench-" + std::to_string(i) + "</RequestID></Request>" + '\0';
        const auto firstStart = Clock::now();
        const std::string first = testsupport::Exchange(dir.Port, request);
        firstTotal += MillisecondsSince(firstStart);
        if (first.find("<ResultCode>200</ResultCode>") == std::string::npos)
            throw std::runtime_error("IssueHand failed: " + first);
        const auto repeatStart = Clock::now();
        const std::string repeated = testsupport::Exchange(dir.Port, request);
        repeatTotal += MillisecondsSince(repeatStart);
        if (repeated != first)
            throw std::runtime_error("the repeat got another answer: " + repeated);
    }
    std::printf("IssueHand at 2 ms per reply:   %8.3f ms mean of %d\n", firstTotal / count, count);
    std::printf("its remembered answer:         %8.3f ms mean of %d\n", repeatTotal / count, count);
    std::printf("faster by (target >= 10):      %8.1f\n", firstTotal / repeatTotal);
}

// What the register's journal sync adds to an IssueHand: the same issues, alternated, on two programs with a
// reader at 2 ms per reply, one keeping its register (journal synced before each answer) and one keeping none (a
// directory stands in its journal's place).
void MeasureJournalSync(int count)
{
    TBenchDir kept;
    TBenchDir none;
    std::filesystem::create_directory(none.Path() + "HandRegister.journal");
    auto keptReader = StartReader(kept, 2);
    auto noneReader = StartReader(none, 2);
    auto keptProgram = StartProgram(kept);
    auto noneProgram = StartProgram(none);
    std::vector<double> keptTimes;
    std::vector<double> noneTimes;
    for (int i = 0; i < count; ++i)
        for (const TBenchDir* dir : {&kept, &none}) {
            const auto start = Clock::now();
            const std::string answer = testsupport::Exchange(dir->Port, IssueRequest);
            (dir == &kept ? keptTimes : noneTimes).push_back(MillisecondsSince(start));
            if (answer.find("<ResultCode>200</ResultCode>") == std::string::npos)
                throw std::runtime_error("IssueHand failed: " + answer);
        }
    const auto median = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const auto mean = [](const std::vector<double>& times) {
        double total = 0;
        for (const double time : times)
            total += time;
        return total / static_cast<double>(times.size());
    };
    std::printf("IssueHand, reader at 2 ms per reply, %d each:\n", count);
    std::printf("  register kept, journal synced: %8.3f ms mean, %8.3f ms median\n", mean(keptTimes),
                median(keptTimes));
    std::printf("  no register:                   %8.3f ms mean, %8.3f ms median\n", mean(noneTimes),
                median(noneTimes));
    std::printf("  added by the register:         %8.3f ms mean, %8.3f ms median\n", mean(keptTimes) - mean(noneTimes),
                median(keptTimes) - median(noneTimes));
}

// Time the process's main thread has spent on a processor, in ms (independent of the machine's load).
double MainThreadCpuMilliseconds(pid_t pid)
{
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double nanoseconds = 0;
    schedstat >> nanoseconds;
    return nanoseconds / 1e6;
}

// The distinct shared objects in a process's memory map.
std::set<std::string> SharedObjects(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> objects;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos)
            objects.insert(line.substr(path));
    }
    return objects;
}

// As systemd sees a start: from starting the process until READY=1, with the reader there.
void MeasureStartUntilReady()
{
    std::vector<double> starts;
    std::vector<double> cpu;
    std::set<std::string> objects;
    for (int run = 0; run < 10; ++run) {
        TBenchDir dir;
        auto reader = StartReader(dir);
        testsupport::TNotifySocket notify(dir.Path() + "notify.sock");
        const auto start = Clock::now();
        TChildProcess program(
            KX720HAND_EXECUTABLE, {"--headless", "--data-dir", dir.Path()},
            {"KX720_VIRTUAL_READER=" + dir.Path() + "reader.sock", "NOTIFY_SOCKET=" + dir.Path() + "notify.sock"},
            dir.Path() + "program.txt");
        if (notify.Receive() != "READY=1")
            throw std::runtime_error("kx720hand did not report READY=1");
        starts.push_back(MillisecondsSince(start));
        cpu.push_back(MainThreadCpuMilliseconds(program.Pid()));
        objects = SharedObjects(program.Pid());
        program.Signal(SIGTERM);
        program.WaitForExit();
    }
    std::sort(starts.begin(), starts.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("--headless start until READY=1: %7.1f ms median of %zu (min %.1f, max %.1f; target <= 15)\n",
                starts[starts.size() / 2], starts.size(), starts.front(), starts.back());
    std::printf("  of it on a processor:          %7.1f ms median (min %.1f, max %.1f)\n", cpu[cpu.size() / 2],
                cpu.front(), cpu.back());
    const auto qt = std::count_if(objects.begin(), objects.end(),
                                  [](const std::string& object) { return object.find("/libQt") != std::string::npos; });
    std::printf("  shared objects mapped:         %5zu (Qt libraries among them: %ld)\n", objects.size(),
                static_cast<long>(qt));
}

void MeasureStartAndMemory()
{
    std::vector<double> starts;
    long idleKilobytes = 0;
    for (int run = 0; run < 5; ++run) {
        TBenchDir dir;
        const auto start = Clock::now();
        auto program = StartProgram(dir);
        starts.push_back(MillisecondsSince(start));
        if (run == 0) {
            std::this_thread::sleep_for(std::chrono::seconds(2));  // let it settle into idle
            idleKilobytes = testsupport::ResidentKilobytes(program->Pid());
        }
        program->Signal(SIGTERM);
        program->WaitForExit();
    }
    std::sort(starts.begin(), starts.end());
    std::printf("--headless start until port:   %8.1f ms median of %zu (min %.1f, max %.1f)\n",
                starts[starts.size() / 2], starts.size(), starts.front(), starts.back());
    std::printf("resident memory while idle:    %8ld KiB\n", idleKilobytes);
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    try {
        MeasureIssue(std::max(count, 1));
        MeasureRepeat(std::max(count, 1));
        MeasureJournalSync(std::max(count, 1));
        MeasureStartAndMemory();
        MeasureStartUntilReady();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kx720-hand-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
