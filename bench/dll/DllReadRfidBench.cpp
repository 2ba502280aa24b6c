// Usage: kx720-dll-bench [CALLS]   with KX720_VIRTUAL_READER=tcp:HOST:PORT naming a virtual reader with a tag.
// Times ReadRFID called through KX720Reader.dll (loaded from beside the program) against the same two
// exchanges (login, read tag id) sent raw, on one open connection and on a connection made for each pair.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "reader/include/kx720reader.h"
#include "reader/src/Sockets.h"

namespace {

using namespace kx720::net;
using Clock = std::chrono::steady_clock;

constexpr uint8_t LoginCode[5] = {KX720_LOGIN_CODE_BYTES};

bool Exchange(SocketHandle socket, FrameCollector& frames, const uint8_t* report) {
  const std::vector<uint8_t> framed = Frame(report, 20);
  if (Send(socket, framed.data(), framed.size()) != static_cast<long>(framed.size())) return false;
  for (;;) {
    if (std::optional<std::vector<uint8_t>> reply = frames.Next()) return reply->size() == 20;
    uint8_t chunk[64];
    const long length = Receive(socket, chunk, sizeof(chunk));
    if (length <= 0) return false;
    frames.Add(chunk, static_cast<size_t>(length));
  }
}

bool LoginAndReadTagId(SocketHandle socket) {
  FrameCollector frames;
  const uint8_t login[20] = {1, 0x7A, LoginCode[0], LoginCode[1], LoginCode[2], LoginCode[3], LoginCode[4]};
  const uint8_t readTagId[20] = {1, 0x64};
  return Exchange(socket, frames, login) && Exchange(socket, frames, readTagId);
}

template <class Call>
double MicrosecondsPerCall(int calls, Call call) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < calls; ++i)
    if (!call()) {
      std::fprintf(stderr, "call %d failed\n", i);
      std::exit(1);
    }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  const char* variable = std::getenv("KX720_VIRTUAL_READER");
  const std::optional<TcpAddress> address = ParseTcpAddress(variable ? variable : "");
  HMODULE library = ::LoadLibraryA("KX720Reader.dll");
  if (!address || !library || calls <= 0) {
    std::fprintf(stderr, "set KX720_VIRTUAL_READER=tcp:HOST:PORT and keep KX720Reader.dll beside the program\n");
    return 2;
  }
  using ReadRfidCall = int32_t(KX720_CALL*)(uint8_t*);
  const auto readRfid = reinterpret_cast<ReadRfidCall>(::GetProcAddress(library, "ReadRFID"));
  uint8_t card[4];
  const double throughDll = MicrosecondsPerCall(calls, [&] { return readRfid(card) == 0; });

  const SocketHandle open = ConnectTcp(*address);
  const double rawOpen = MicrosecondsPerCall(calls, [&] { return LoginAndReadTagId(open); });
  CloseSocket(open);
  const double rawNew = MicrosecondsPerCall(calls, [&] {
    const SocketHandle socket = ConnectTcp(*address);
    const bool done = socket != InvalidSocket && LoginAndReadTagId(socket);
    CloseSocket(socket);
    return done;
  });
  std::printf("ReadRFID through the DLL:              %8.1f us\n", throughDll);
  std::printf("two raw exchanges, open connection:    %8.1f us  (ratio %.2f)\n", rawOpen, throughDll / rawOpen);
  std::printf("two raw exchanges, new connection each: %7.1f us  (ratio %.2f)\n", rawNew, throughDll / rawNew);
  ::FreeLibrary(library);
  return 0;
}
