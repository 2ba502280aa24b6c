// One ReadRFID (find, open, login, read, close) against the cost of its two exchanges on an open socket, and
// against the same exchanges on a socket connected and closed around them (what opening alone costs).
#include <benchmark/benchmark.h>

#include "bench/reader/BenchReader.h"
#include "bench/reader/CardJobReports.h"
#include "bench/reader/RawReaderConnection.h"
#include "reader/include/kx720reader.h"
#include "reader/src/ReaderCore.h"

namespace kx720 {
namespace {

void ReadRfidThroughTheLibrary(benchmark::State& state)
{
    BenchReader reader(HandTag());
    uint8_t card[4];
    for (auto _ : state) {
        if (ReadRFID(card) != KX720_RC_OK)
            state.SkipWithError("ReadRFID failed");
        benchmark::DoNotOptimize(card);
    }
}

const Report LoginReport = WithLogin(cmdLogin);
const Report ReadTagIdReport = WithLogin(cmdReadTagId);

void LoginAndReadTagId(benchmark::State& state, RawReaderConnection& connection)
{
    benchmark::DoNotOptimize(connection.Exchange(LoginReport));
    const Report reply = connection.Exchange(ReadTagIdReport);
    if (reply[2] != 0)
        state.SkipWithError("read refused");
    benchmark::DoNotOptimize(reply);
}

void LoginAndReadTagIdRaw(benchmark::State& state)
{
    BenchReader reader(HandTag());
    RawReaderConnection connection(reader.SocketPath());
    for (auto _ : state)
        LoginAndReadTagId(state, connection);
}

void LoginAndReadTagIdRawOnANewConnection(benchmark::State& state)
{
    BenchReader reader(HandTag());
    for (auto _ : state) {
        RawReaderConnection connection(reader.SocketPath());
        LoginAndReadTagId(state, connection);
    }
}

BENCHMARK(ReadRfidThroughTheLibrary);
BENCHMARK(LoginAndReadTagIdRaw);
BENCHMARK(LoginAndReadTagIdRawOnANewConnection);

}  // namespace
}  // namespace kx720
