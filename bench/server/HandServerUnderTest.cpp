#include "bench/server/HandServerUnderTest.h"

#include <sys/resource.h>

#include <fstream>
#include <mutex>
#include <thread>
#include <string>

#include "hand/HandKindUnit.h"
#include "interface/GlobalsUnit.h"

TBenchHand::TBenchHand(std::chrono::milliseconds readerTime)
    : FReaderTime(readerTime)
{
}

THandDeviceOutcome TBenchHand::DoReadHand(THandTry)
{
    if (FReaderTime.count() > 0) {
        // Concurrent reads queue here: with 20 ms each, three arriving together finish after about
        // 20, 40 and 60 ms.
        const std::lock_guard reader(FReaderTurn);
        std::this_thread::sleep_for(FReaderTime);
    }
    return {true, "0A1B2C3D"};
}

THandServerUnderTest::THandServerUnderTest(std::chrono::milliseconds readerTime, const TServerOption& edge)
    : FOptions(FDataDir.File("Option.ini"))
    , FEdge(edge)
    , FLog(FDataDir.File("bench.LOG"), FOptions)
    , FDevice(readerTime)
    , FServer([](const std::string&) {})
{
    FOptions.HandPortNo = 0;
    SysOption = &FOptions;
    ServerOption = &FEdge;
    LogFile = &FLog;
    Hand = &FDevice;
    InterfaceKind = ikHand;
    FServer.StartServer();
}

THandServerUnderTest::~THandServerUnderTest()
{
    FServer.StopServer();
}

double ResidentMebibytes()
{
    std::ifstream status("/proc/self/status");
    // The kernel reports kB, so 20480 gives 20.0; stod skips the leading blanks and stops at the
    // unit.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void RaiseOpenFileLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}
