// The interface server's issue sequence (GetHandId, SetCard2, ReadRFID: seven exchanges) against seven raw
// exchanges on the same virtual reader, each reply delayed by 1 ms. The ratio shows what the library adds
// per card job: enumerating, opening and closing the reader for every export, the lock and the reply checks.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "reader/include/kx720reader.h"
#include "tools/virtual-reader/VirtualReader.h"

namespace {

constexpr int ReplyDelayMs = 1;
constexpr int ExchangesPerIssue = 7;

// One virtual reader for the whole run, with a tag on it, reached by the library through the environment.
class BenchReader {
public:
  BenchReader() {
    char pattern[] = "/tmp/kx720-bench-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary directory");
    directory_ = pattern;
    socketPath_ = directory_ + "/reader.sock";
    reader_ = std::make_unique<kx720::VirtualReader>(socketPath_);
    reader_->SetReplyDelayMs(ReplyDelayMs);
    kx720::VirtualTag tag;
    tag.tagId = {0x11, 0x22, 0x33, 0x44};
    tag.handData = {0x00, 0x12, 0xFF, 0x34};
    reader_->PlaceTag(tag);
    ::setenv("KX720_VIRTUAL_READER", socketPath_.c_str(), 1);
  }
  ~BenchReader() {
    reader_.reset();
    std::filesystem::remove_all(directory_);
  }
  const std::string& SocketPath() const { return socketPath_; }
  kx720::VirtualReader& Reader() { return *reader_; }

private:
  std::string directory_;
  std::string socketPath_;
  std::unique_ptr<kx720::VirtualReader> reader_;
};

BenchReader& Bench() {
  static BenchReader bench;
  return bench;
}

void IssueSequence(benchmark::State& state) {
  Bench();
  for (auto _ : state) {
    std::array<uint8_t, 4> hand{}, card{};
    if (GetHandId(hand.data()) != 0 || SetCard2(hand.data()) != 0 || ReadRFID(card.data()) != 0) {
      state.SkipWithError("the issue sequence failed");
      break;
    }
    benchmark::DoNotOptimize(card);
    Bench().Reader().ClearTrace();
  }
}
BENCHMARK(IssueSequence)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same number of exchanges straight over one already open socket: the floor set by the reply delay.
void SevenRawExchanges(benchmark::State& state) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, Bench().SocketPath().c_str(), sizeof(address.sun_path) - 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  uint8_t hello[kx720::HelloSize];
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::recv(fd, hello, sizeof hello, 0) != kx720::HelloSize) {
    state.SkipWithError("cannot reach the virtual reader");
    if (fd >= 0) ::close(fd);
    return;
  }
  const kx720::Report sound{0x01, 0x6F, 0x00};
  bool failed = false;
  for (auto _ : state) {
    for (int i = 0; i < ExchangesPerIssue && !failed; ++i) {
      kx720::Report reply{};
      failed = ::send(fd, sound.data(), sound.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sound.size()) ||
               ::recv(fd, reply.data(), reply.size(), 0) <= 0;
      benchmark::DoNotOptimize(reply);
    }
    if (failed) {
      state.SkipWithError("the raw exchange failed");
      break;
    }
    Bench().Reader().ClearTrace();
  }
  ::close(fd);
}
BENCHMARK(SevenRawExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
