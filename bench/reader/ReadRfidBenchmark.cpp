// One ReadRFID (find, open, login, read, close) against the cost of its two exchanges on an open socket, and
// against the same exchanges on a socket connected and closed around them (what opening alone costs).
#include <benchmark/benchmark.h>

#include "bench/reader/BenchReader.h"
#include "bench/reader/RawReaderConnection.h"
#include "reader/include/kx720reader.h"
#include "reader/src/ReaderCore.h"

namespace kx720 {
namespace {

VirtualTag BenchTag() {
  VirtualTag tag;
  tag.tagId = {0x0A, 0x1B, 0x2C, 0x3D};
  return tag;
}

void ReadRfidThroughTheLibrary(benchmark::State& state) {
  BenchReader reader(BenchTag());
  uint8_t card[4];
  for (auto _ : state) {
    if (ReadRFID(card) != rcOk) state.SkipWithError("ReadRFID failed");
    benchmark::DoNotOptimize(card);
  }
}

const Report LoginReport{1, cmdLogin, LoginCode[0], LoginCode[1], LoginCode[2], LoginCode[3], LoginCode[4]};
const Report ReadTagIdReport{1, cmdReadTagId, LoginCode[0], LoginCode[1], LoginCode[2], LoginCode[3], LoginCode[4]};

void LoginAndReadTagId(benchmark::State& state, RawReaderConnection& connection) {
  benchmark::DoNotOptimize(connection.Exchange(LoginReport));
  const Report reply = connection.Exchange(ReadTagIdReport);
  if (reply[2] != 0) state.SkipWithError("read refused");
  benchmark::DoNotOptimize(reply);
}

void LoginAndReadTagIdRaw(benchmark::State& state) {
  BenchReader reader(BenchTag());
  RawReaderConnection connection(reader.SocketPath());
  for (auto _ : state) LoginAndReadTagId(state, connection);
}

void LoginAndReadTagIdRawOnANewConnection(benchmark::State& state) {
  BenchReader reader(BenchTag());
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
