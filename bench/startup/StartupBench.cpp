// kx720-startup-bench: the time from starting kx720hand --headless until READY=1 reaches its
// NOTIFY_SOCKET, as the median of several starts; the processor time of a whole start and stop (less
// dependent on what else the machine runs); and the shared objects the ready server maps.
//
//   kx720-startup-bench [--runs N] [--program PATH]
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/NotifySocket.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using Clock = std::chrono::steady_clock;

// The distinct shared objects in a process's memory map.
std::set<std::string> SharedObjects(pid_t pid)
{
    // The path closes a line of the map, so anonymous regions and names such as [heap] hold no '/'
    // and drop out. A library is mapped in several segments, each with its own line, and the set
    // folds their equal paths into one.
    std::istringstream maps(testsupport::ReadFile("/proc/" + std::to_string(pid) + "/maps"));
    std::set<std::string> objects;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos)
            objects.insert(line.substr(path));
    }
    return objects;
}

// Processor time, user and system, of this process's children that have ended, in milliseconds.
double ChildrenProcessorMilliseconds()
{
    // RUSAGE_CHILDREN counts only children that have been waited for, so a running server adds
    // nothing yet.
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto milliseconds = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    return milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
}

// Takes a copy, since it sorts. With five values both indexes are 2; with four they are 1 and 2,
// whose mean is the median. The values must not be empty, or size() - 1 would wrap round.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return (values[(values.size() - 1) / 2] + values[values.size() / 2]) / 2;
}

struct TStart {
    double Milliseconds;
    double ProcessorMilliseconds;
    std::set<std::string> Objects;
};

// Takes one server through its start and stop, with its own directory and port, so that runs share
// no files.
TStart StartOnce(const std::string& program)
{
    testsupport::TTempDir dir;
    const uint16_t port = testsupport::FreePort();
    testsupport::WriteFile(dir.File("Option.ini"), "[SysOption]\nHandPortNo=" + std::to_string(port) + "\n");
    testsupport::TNotifySocket notify(dir.File("notify.sock"));
    // The children's total keeps growing from run to run; only the difference to this reading
    // belongs to the start below.
    const double processorBefore = ChildrenProcessorMilliseconds();
    const auto begin = Clock::now();
    testsupport::TChildProcess server(program, {"--headless", "--data-dir", dir.Dir()},
                                      {"NOTIFY_SOCKET=" + dir.File("notify.sock"), "KX720_VIRTUAL_READER="},
                                      dir.File("program.txt"));
    // Any other message ends the whole bench with status 1, after printing what program.txt holds.
    if (notify.Receive() != "READY=1") {
        std::fprintf(stderr, "no READY=1: %s\n", testsupport::ReadFile(dir.File("program.txt")).c_str());
        std::exit(1);
    }
    // Read before the memory map is, so that reading it does not count as start time.
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - begin;
    // The map has to be read while the server runs. The processor time stays 0 until the server
    // has ended.
    TStart start{elapsed.count(), 0, SharedObjects(server.Pid())};
    server.Signal(SIGTERM);
    server.WaitForExit();
    // Correct only after WaitForExit, when the child's time has joined the total.
    start.ProcessorMilliseconds = ChildrenProcessorMilliseconds() - processorBefore;
    return start;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 10;
    std::string program = KX720HAND_EXECUTABLE;
    // Arguments are taken in pairs of name and value. A count of 0 or one that is no number
    // becomes 1, so the medians below always have a value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--program")
            program = argv[i + 1];
    }
    std::vector<double> times;
    std::vector<double> processorTimes;
    std::set<std::string> objects;
    for (int i = 0; i < runs; ++i) {
        TStart start = StartOnce(program);
        times.push_back(start.Milliseconds);
        processorTimes.push_back(start.ProcessorMilliseconds);
        // Each run replaces the set, so the last one is reported.
        objects = std::move(start.Objects);
    }
    // These iterators point into times, which must stay unchanged until they are printed; Median
    // sorts its own copy.
    const auto [fastest, slowest] = std::minmax_element(times.begin(), times.end());
    const std::size_t qtObjects = std::count_if(objects.begin(), objects.end(), [](const std::string& object) {
        return object.find("/libQt") != std::string::npos;
    });
    std::printf("%s --headless until READY=1, %d runs: median %.1f ms, min %.1f ms, max %.1f ms\n", program.c_str(),
                runs, Median(times), *fastest, *slowest);
    std::printf("processor time of a start and stop: median %.1f ms\n", Median(processorTimes));
    std::printf("shared objects mapped: %zu, Qt libraries among them: %zu\n", objects.size(), qtObjects);
    return 0;
}
