// One IssueCard request through the handler with the record store off, and with UseNativeDoorlockDb and
// SaveDoorlockRecord on (stamp update and issue record, committed together), beside a single store
// commit for scale: the store should cost one commit per issue. The same issue with the store on a
// PostgreSQL server of the benchmark's own (fsync on, over loopback TCP) shows what a shared store costs.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "admin/LogFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "bench/doorlock/BenchSupport.h"
#include "doorlock/DateTimeUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ProcessWideValues.h"

namespace {

using namespace doorlockbench;

// Options, log file (written as in production), record store and device for one benchmark.
class TBenchServices {
public:
    // connection: "" for Client.db in a scratch directory.
    explicit TBenchServices(bool storeOn, const std::string& connection = "")
        : FSysOption(FDir.Dir() + "Option.ini")
        , FLogFile(FDir.Dir() + "bench.LOG", FSysOption)
        , FStore(TDoorlockRecordManager::ConnectionFor(connection, FDir.Dir()))
    {
        FSysOption.UseNativeDoorlockDb = storeOn;
        FSysOption.SaveDoorlockRecord = storeOn;
        SysOption = &FSysOption;
        LogFile = &FLogFile;
        FStore.Open();
        DoorlockRecordManager = &FStore;
        Doorlock = &FDevice;
    }
    TDoorlockRecordManager& Store() { return FStore; }

private:
    testsupport::TProcessWideValues FRestoredOnExit;  // first: the values go back after the objects they name
    TScratchDir FDir;
    TSysOption FSysOption;
    TLogFile FLogFile;
    TDoorlockRecordManager FStore;
    TInstantDoorlock FDevice;
};

void IssueCard(benchmark::State& state, bool storeOn, const std::string& connection = "")
{
    TBenchServices services(storeOn, connection);
    TDiscardingPeer peer;
    const std::string request = IssueRequest("R-1");
    for (auto _ : state)
        TDoorlockMessageHandler().HandleMessage(peer, request);
    state.SetItemsProcessed(state.iterations());
}

void BM_IssueCardStoreOff(benchmark::State& state)
{
    IssueCard(state, false);
}
void BM_IssueCardStoreOn(benchmark::State& state)
{
    IssueCard(state, true);
}

void BM_IssueCardStoreOnPostgres(benchmark::State& state)
{
    const std::string binDir = testsupport::TPostgresServer::FindBinDir();
    if (binDir.empty()) {
        state.SkipWithError("PostgreSQL is not installed");
        return;
    }
    testsupport::TPostgresServer server(binDir, true);
    IssueCard(state, true, server.NewDatabase());
}

void BM_OneStoreCommit(benchmark::State& state)
{
    TBenchServices services(true);
    const TIssueCardRecord record{"R-1", "1", "000101", 1, 1, 1, 1, false, "Bench", NowDateTime()};
    for (auto _ : state)
        services.Store().AddIssueCardRecord(record);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_IssueCardStoreOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IssueCardStoreOn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IssueCardStoreOnPostgres)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneStoreCommit)->Unit(benchmark::kMicrosecond);

}  // namespace
