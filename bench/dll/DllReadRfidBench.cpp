// Usage: kx720-dll-bench [ROUNDS]   with KX720_VIRTUAL_READER=tcp:HOST:PORT naming a virtual reader with a tag.
// Times ReadRFID called through KX720Reader.dll (loaded from beside the program) against the same two
// exchanges (login, read tag id) sent raw, on one open connection and on a connection made for each pair.
// The three alternate in short rounds and each is given by its median round, so that load from other
// programs falls on all three alike.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "reader/include/kx720reader.h"
#include "reader/shared/Sockets.h"

namespace {

using namespace kx720::net;
using Clock = std::chrono::steady_clock;

constexpr uint8_t LoginCode[5] = {KX720_LOGIN_CODE_BYTES};

// Sends one 20-byte report as a frame and blocks until a whole frame has come back. True means
// only that the reply is 20 bytes long; its content is not looked at. A short send, a closed
// connection or a receive error gives false.
bool Exchange(SocketHandle socket, FrameCollector& frames, const uint8_t* report)
{
    const std::vector<uint8_t> framed = Frame(report, 20);
    if (Send(socket, framed.data(), framed.size()) != static_cast<long>(framed.size()))
        return false;
    // TCP keeps no message boundaries, so one receive may bring part of a frame or more than one.
    // Asking the collector first takes a frame that is already complete without waiting on the
    // socket.
    for (;;) {
        if (std::optional<std::vector<uint8_t>> reply = frames.Next())
            return reply->size() == 20;
        uint8_t chunk[64];
        const long length = Receive(socket, chunk, sizeof(chunk));
        if (length <= 0)
            return false;
        frames.Add(chunk, static_cast<size_t>(length));
    }
}

// Both exchanges share one collector, so bytes received past the login reply still count towards
// the next one. With identifyFirst a one-byte report goes out before them, and its reply is
// awaited and dropped, whatever its length.
bool LoginAndReadTagId(SocketHandle socket, bool identifyFirst = false)
{
    FrameCollector frames;
    const uint8_t identify[1] = {0};
    if (identifyFirst) {
        const std::vector<uint8_t> framed = Frame(identify, 1);
        Send(socket, framed.data(), framed.size());
        while (!frames.Next()) {
            uint8_t chunk[64];
            const long length = Receive(socket, chunk, sizeof(chunk));
            if (length <= 0)
                return false;
            frames.Add(chunk, static_cast<size_t>(length));
        }
    }
    // Seven bytes are given; the language sets the other 13 to zero.
    const uint8_t login[20] = {1, 0x7A, LoginCode[0], LoginCode[1], LoginCode[2], LoginCode[3], LoginCode[4]};
    const uint8_t readTagId[20] = {1, 0x64};
    return Exchange(socket, frames, login) && Exchange(socket, frames, readTagId);
}

constexpr int CallsPerRound = 20;

// Gives the mean over CallsPerRound calls, including whatever the callable itself does, such as
// connecting. One failed call ends the program, as a call cut short would distort the mean.
template <class Call>
double MicrosecondsPerCall(Call call)
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < CallsPerRound; ++i)
        if (!call()) {
            std::fprintf(stderr, "a call failed\n");
            std::exit(1);
        }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / CallsPerRound;
}

// Takes a copy, so the caller's order is kept. An even count gives the upper of the two middle
// values: 100 rounds yield index 50, the 51st smallest. The list must not be empty, which main
// ensures by refusing rounds of 0 or less.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
    const char* variable = std::getenv("KX720_VIRTUAL_READER");
    const std::optional<TcpAddress> address = ParseTcpAddress(variable ? variable : "");
    HMODULE library = ::LoadLibraryA("KX720Reader.dll");
    if (!address || !library || rounds <= 0) {
        std::fprintf(stderr, "set KX720_VIRTUAL_READER=tcp:HOST:PORT and keep KX720Reader.dll beside the program\n");
        return 2;
    }
    using ReadRfidCall = int32_t(KX720_CALL*)(uint8_t*);
    const auto readRfid =
        reinterpret_cast<ReadRfidCall>(reinterpret_cast<void*>(::GetProcAddress(library, "ReadRFID")));
    uint8_t card[4];
    const SocketHandle open = ConnectTcp(*address);
    std::vector<double> throughDllRounds, rawOpenRounds, rawNewRounds, rawIdentifiedRounds;
    for (int round = 0; round < rounds; ++round) {
        throughDllRounds.push_back(MicrosecondsPerCall([&] { return readRfid(card) == 0; }));
        rawOpenRounds.push_back(MicrosecondsPerCall([&] { return LoginAndReadTagId(open); }));
        // Connecting and closing lie inside the timed callable, so this figure holds their cost as
        // well as that of the two exchanges.
        rawNewRounds.push_back(MicrosecondsPerCall([&] {
            const SocketHandle socket = ConnectTcp(*address);
            const bool done = socket != InvalidSocket && LoginAndReadTagId(socket);
            CloseSocket(socket);
            return done;
        }));
        rawIdentifiedRounds.push_back(MicrosecondsPerCall([&] {
            const SocketHandle socket = ConnectTcp(*address);
            const bool done = socket != InvalidSocket && LoginAndReadTagId(socket, true);
            CloseSocket(socket);
            return done;
        }));
    }
    CloseSocket(open);
    // Each ratio is the DLL's time over the raw time: 300 us against 200 us prints 1.50.
    const double throughDll = Median(throughDllRounds), rawOpen = Median(rawOpenRounds), rawNew = Median(rawNewRounds);
    std::printf("ReadRFID through the DLL:              %8.1f us\n", throughDll);
    std::printf("two raw exchanges, open connection:    %8.1f us  (ratio %.2f)\n", rawOpen, throughDll / rawOpen);
    std::printf("two raw exchanges, new connection each: %7.1f us  (ratio %.2f)\n", rawNew, throughDll / rawNew);
    const double rawIdentified = Median(rawIdentifiedRounds);
    std::printf("identity + two raw, new connection:    %7.1f us  (ratio %.2f)\n", rawIdentified,
                throughDll / rawIdentified);
    ::FreeLibrary(library);
    return 0;
}
