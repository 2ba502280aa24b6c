// The interface server's issue sequence (GetHandId, SetCard2, ReadRFID: seven exchanges) against the same
// seven reports sent raw on an open socket, every reply delayed by 1 ms as a real reader's would be. The
// ratio is what the library adds per card job: finding, opening and closing the reader for every export,
// the lock and the reply checks. Target: at most 1.2 times the raw sequence.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "bench/reader/BenchReader.h"
#include "bench/reader/CardJobReports.h"
#include "bench/reader/RawReaderConnection.h"
#include "reader/include/kx720reader.h"
#include "reader/src/ReaderCore.h"

namespace kx720 {
namespace {

constexpr int ReplyDelayMs = 1;

void IssueSequenceThroughTheLibrary(benchmark::State& state)
{
    BenchReader reader(HandTag());
    reader.Reader().SetReplyDelayMs(ReplyDelayMs);
    std::array<uint8_t, 4> hand{}, card{};
    for (auto _ : state) {
        if (GetHandId(hand.data()) != KX720_RC_OK || SetCard2(hand.data()) != KX720_RC_OK ||
            ReadRFID(card.data()) != KX720_RC_OK) {
            state.SkipWithError("the issue sequence failed");
            break;
        }
        benchmark::DoNotOptimize(card);
    }
}

void IssueSequenceRaw(benchmark::State& state)
{
    BenchReader reader(HandTag());
    reader.Reader().SetReplyDelayMs(ReplyDelayMs);
    RawReaderConnection connection(reader.SocketPath());
    const std::vector<Report> reports = IssueHandReports();
    for (auto _ : state) {
        for (const Report& report : reports)
            benchmark::DoNotOptimize(connection.Exchange(report));
    }
}

BENCHMARK(IssueSequenceThroughTheLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(IssueSequenceRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kx720
