// kx720-log-flood-bench: what the day log receives per request, for the PMS's usual ReadHand and for the worst
// request a peer can send (16384 bytes, every byte a control character, still a ReadHand that is carried out
// and answered); how large the day's file grows when the worst request made malformed (refused with no answer,
// nothing carried out) floods the port past the ceiling; and what each worst request that is carried out still adds
// past it (the entries of work that succeeded on the reader are written whole whatever the ceiling). The hand server
// with a device that answers at once, the day log in a scratch directory, one connection per request from 127.0.0.1.
//
//   kx720-log-flood-bench [--ceiling-megabytes N] [--requests N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "admin/LogFileUnit.h"
#include "admin/ServerOptionUnit.h"
#include "admin/SysOptionUnit.h"
#include "bench/server/HandServerUnderTest.h"
#include "hand/HandKindUnit.h"
#include "host/InterfaceServerUnit.h"
#include "interface/GlobalsUnit.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using namespace std::string_literals;

uint64_t FileSize(const std::string& fileName)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(fileName, error);
    return error ? 0 : size;
}

// Log bytes per request over count requests, each answered.
double LogBytesPerRequest(uint16_t port, const std::string& dayLog, const std::string& request, int count)
{
    const uint64_t before = FileSize(dayLog);
    for (int i = 0; i < count; ++i)
        if (testsupport::Exchange(port, request + "\0"s).empty())
            throw std::runtime_error("a request went unanswered");
    return static_cast<double>(FileSize(dayLog) - before) / count;
}

}  // namespace

int main(int argc, char** argv)
{
    int ceilingMegabytes = 16;
    int requests = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--ceiling-megabytes") == 0)
            ceilingMegabytes = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--requests") == 0)
            requests = std::atoi(argv[i + 1]);
    }
    // Each line as it is made, also when the run is cut short.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const testsupport::TProcessWideValues restoredOnExit;
    const testsupport::TTempDir dataDir;
    TSysOption options(dataDir.File("Option.ini"));
    options.HandPortNo = 0;
    TServerOption edge;
    TLogFile log(TLogFile::TDayFiles{dataDir.Dir()}, options, DayLogCeilingBytes(ceilingMegabytes));
    TBenchHand device(std::chrono::milliseconds(0));
    SysOption = &options;
    ServerOption = &edge;
    LogFile = &log;
    Hand = &device;
    InterfaceKind = ikHand;
    TInterfaceServer server([](const std::string&) {});
    server.StartServer();
    const uint16_t port = server.LocalPort();
    const std::string dayLog = log.FileName();

    const std::string usual = "<Request type=\"ReadHand\"/>";
    const std::string head = "<Request type=\"ReadHand\">", tail = "</Request>";
    const std::string worst = head + std::string(16384 - head.size() - tail.size(), '\x01') + tail;
    std::printf("log bytes per request, %d requests each, every one answered:\n", requests);
    std::printf("  %-52s %8.0f\n", "ReadHand, 26 bytes", LogBytesPerRequest(port, dayLog, usual, requests));
    std::printf("  %-52s %8.0f (target <= 5120)\n", "ReadHand padded with 16 358 control bytes",
                LogBytesPerRequest(port, dayLog, worst, requests));

    const uint64_t ceiling = DayLogCeilingBytes(ceilingMegabytes);
    const std::string refused = worst.substr(0, worst.size() - 1);  // no longer XML: refused, nothing carried out
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    // Until 1000 requests in a row add nothing, or ten times the ceiling (then the ceiling does not hold).
    for (int unchanged = 0; unchanged < 1000 && FileSize(dayLog) < 10 * ceiling; ++sent) {
        const uint64_t before = FileSize(dayLog);
        testsupport::Exchange(port, refused + "\0"s);
        unchanged = FileSize(dayLog) == before ? unchanged + 1 : 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t size = FileSize(dayLog);
    std::printf("flood of the worst request made malformed, with a ceiling of %d MB (%llu bytes):\n", ceilingMegabytes,
                static_cast<unsigned long long>(ceiling));
    std::printf("  %d requests in %.1f s; the day file reached %llu bytes = %.3f x the ceiling\n"
                "  (target at most 1.125 plus two notices, and then no growth)\n",
                sent, seconds, static_cast<unsigned long long>(size), static_cast<double>(size) / ceiling);
    std::printf("past the ceiling, log bytes per worst request carried out on the reader: %.0f\n",
                LogBytesPerRequest(port, dayLog, worst, requests));
    server.StopServer();
    return 0;
}
