// A log entry opens, appends and closes the day file under one lock, so its cost bounds how much logging
// a request may do; the password hash sets how long the password prompt and a start without a stored
// hash take; Option.ini is loaded at every start and saved on every password change.
#include <benchmark/benchmark.h>

#include <string>

#include "admin/LogFileUnit.h"
#include "admin/PasswordHashUnit.h"
#include "admin/SysOptionUnit.h"
#include "hand/HandOptionUnit.h"
#include "tests/support/TempDir.h"

namespace {

using TBenchDir = testsupport::TTempDir;

const std::string RequestEntry = "收到消息: <Request type=\"IssueHand\" RequestID=\"20240101-0001\"/>";

void LogAddLine(benchmark::State& state)
{
    static TBenchDir dir;
    static TSysOption options(dir.File("Option.ini"));
    static TLogFile log(dir.File("20240101.LOG"), options);
    for (auto _ : state)
        log.AddLine(RequestEntry);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LogAddLine)->Threads(1)->Threads(2)->Threads(8)->UseRealTime();

void PasswordHashInteractive(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TPasswordHash::Hash("front desk"));
}
BENCHMARK(PasswordHashInteractive)->Unit(benchmark::kMillisecond);

void PasswordCheckInteractive(benchmark::State& state)
{
    TSysOption options("");
    options.SetPassword("front desk");
    for (auto _ : state)
        benchmark::DoNotOptimize(options.CheckPassword("front desk"));
}
BENCHMARK(PasswordCheckInteractive)->Unit(benchmark::kMillisecond);

void OptionsLoadWithStoredHash(benchmark::State& state)
{
    TBenchDir dir;
    TSysOption stored(dir.File("Option.ini"));
    stored.SetPassword("front desk");
    stored.Save();
    TOption(dir.File("Option.ini")).Save();
    for (auto _ : state) {
        TOption hand(dir.File("Option.ini"));
        hand.Load();
        TSysOption sys(dir.File("Option.ini"));
        sys.Load();
        benchmark::DoNotOptimize(sys.HandPortNo);
    }
}
BENCHMARK(OptionsLoadWithStoredHash)->Unit(benchmark::kMicrosecond);

void SysOptionSave(benchmark::State& state)
{
    TBenchDir dir;
    TSysOption options(dir.File("Option.ini"));
    options.SetPassword("front desk");
    for (auto _ : state)
        options.Save();
}
BENCHMARK(SysOptionSave)->Unit(benchmark::kMicrosecond);

}  // namespace
