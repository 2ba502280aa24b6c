// Measures the installed program from outside, on this machine:
//  1. IssueHand over TCP end to end (kx720hand --headless with kx720-virtual-reader at 1 ms per reply)
//     against the seven report exchanges that an issue needs, sent raw on one open socket to the same
//     kind of reader in the same run. Target: at most 1.25 times the raw exchanges.
//  2. Start-up of --headless until its port accepts connections.
//  3. Resident memory of the idle program.
// Usage: kx720-hand-bench [issue-count]   (default 200)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/reader/RawReaderConnection.h"
#include "tests/e2e/ChildProcess.h"
#include "tools/virtual-reader/CardModel.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2etest::TChildProcess;

const std::string IssueRequest = std::string("<Request type=\"IssueHand\"/>") + '\0';

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A private directory with Option.ini naming a free hand port.
class TBenchDir {
public:
    TBenchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kx720-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern + "/";
        Port = FreePort();
        std::ofstream(FPath + "Option.ini") << "[SysOption]\r\nHandPortNo=" << Port << "\r\n";
    }
    ~TBenchDir() { std::filesystem::remove_all(FPath); }
    const std::string& Path() const { return FPath; }
    uint16_t Port = 0;

private:
    static uint16_t FreePort()
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(probe);
        return ntohs(address.sin_port);
    }
    std::string FPath;
};

std::unique_ptr<TChildProcess> StartReader(const TBenchDir& dir)
{
    auto reader = std::make_unique<TChildProcess>(
        VIRTUAL_READER_EXECUTABLE,
        std::vector<std::string>{"--socket", dir.Path() + "reader.sock", "--tag", "3D2C1B0A", "--hand-data",
                                 "1122FF33", "--reply-delay-ms", "1"},
        std::vector<std::string>{}, dir.Path() + "reader.txt");
    if (!e2etest::WaitUntilFileHolds(dir.Path() + "reader.txt", "virtual reader listening"))
        throw std::runtime_error("the virtual reader did not start");
    return reader;
}

std::unique_ptr<TChildProcess> StartProgram(const TBenchDir& dir)
{
    auto program = std::make_unique<TChildProcess>(
        KX720HAND_EXECUTABLE, std::vector<std::string>{"--headless", "--data-dir", dir.Path()},
        std::vector<std::string>{"KX720_VIRTUAL_READER=" + dir.Path() + "reader.sock"}, dir.Path() + "program.txt");
    if (!e2etest::WaitUntilListening(dir.Port))
        throw std::runtime_error("kx720hand did not start listening");
    return program;
}

// One request on a fresh connection; the whole answer up to the server's close.
std::string Exchange(uint16_t port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::system_error(errno, std::generic_category(), "connect");
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char chunk[1024];
    for (ssize_t length; (length = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
        answer.append(chunk, static_cast<std::size_t>(length));
    ::close(fd);
    return answer;
}

// The reports an issue sends (hand-code read, pairing write with its sound, card read), sent raw.
std::vector<kx720::Report> IssueReports()
{
    const auto& code = kx720::BuiltInLoginCode;
    const auto withLogin = [&code](uint8_t command) {
        return kx720::Report{1, command, code[0], code[1], code[2], code[3], code[4]};
    };
    return {withLogin(0x7A),           withLogin(0x65), withLogin(0x7A), kx720::Report{1, 0x91, 2, 0x11, 0x22, 0xFF, 0x33},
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
        const std::string answer = Exchange(dir.Port, IssueRequest);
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
            std::this_thread::sleep_for(std::chrono::seconds(2));   // let it settle into idle
            idleKilobytes = e2etest::ResidentKilobytes(program->Pid());
        }
        program->Signal(SIGTERM);
        program->WaitForExit();
    }
    std::sort(starts.begin(), starts.end());
    std::printf("--headless start until port:   %8.1f ms median of %zu (min %.1f, max %.1f)\n",
                starts[starts.size() / 2], starts.size(), starts.front(), starts.back());
    std::printf("resident memory while idle:    %8ld KiB\n", idleKilobytes);
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    try {
        MeasureIssue(std::max(count, 1));
        MeasureStartAndMemory();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kx720-hand-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
