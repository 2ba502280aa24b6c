// kx720-server-flood-bench: ReadHand latency seen by the PMS with no idle connections held, then with
// 1000 held from two addresses (the PMS's own 127.0.0.1 and 127.0.0.2), in one run, with the default
// [Server] limits; and the resident memory and thread count of the whole process while they are held.
//
//   kx720-server-flood-bench [--requests N] [--idle-connections N]
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/server/HandServerUnderTest.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string Request = "<Request type=\"ReadHand\"/>";
constexpr char PmsAddress[] = "127.0.0.1";
constexpr char OtherAddress[] = "127.0.0.2";

int Connect(const char* from, uint16_t port)
{
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(client, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
        throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    return client;
}

// One request of the PMS on a fresh connection; its latency in microseconds, up to the server's close.
double OneRequest(uint16_t port)
{
    const auto start = Clock::now();
    const int client = Connect(PmsAddress, port);
    const std::string bytes = Request + '\0';
    ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char chunk[1024];
    bool answered = false;
    for (;;) {
        const ssize_t length = ::recv(client, chunk, sizeof chunk, 0);
        if (length <= 0)
            break;
        answered = chunk[length - 1] == '\0';
    }
    ::close(client);
    if (!answered)
        throw std::runtime_error("the PMS's request was not answered");
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct TLatency {
    double P50 = 0;
    double P99 = 0;
};

TLatency Measure(uint16_t port, int requests)
{
    for (int i = 0; i < requests / 10; ++i)  // warm-up
        OneRequest(port);
    std::vector<double> latencies;
    for (int i = 0; i < requests; ++i)
        latencies.push_back(OneRequest(port));
    std::sort(latencies.begin(), latencies.end());
    return {latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100]};
}

int ThreadCount()
{
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    while (const dirent* entry = ::readdir(tasks))
        count += entry->d_name[0] != '.';
    ::closedir(tasks);
    return count;
}

void PrintRow(const char* state, const TLatency& latency, double resident, int threads)
{
    std::printf("%-34s %10.0f %10.0f %12.1f %8d\n", state, latency.P50, latency.P99, resident, threads);
}

}  // namespace

int main(int argc, char** argv)
{
    int requests = 5000;
    int idleConnections = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--requests") == 0)
            requests = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--idle-connections") == 0)
            idleConnections = std::atoi(argv[i + 1]);
    }
    RaiseOpenFileLimit();

    THandServerUnderTest server;
    const uint16_t port = server.Port();
    const TServerOption& edge = server.Edge();

    std::printf("ReadHand from %s, one connection per request, %d requests per row; MaxConnections=%d, "
                "MaxConnectionsPerPeer=%d, RequestTimeoutSeconds=%d, WriteLog=%d\n\n",
                PmsAddress, requests, edge.MaxConnections, edge.MaxConnectionsPerPeer, edge.RequestTimeoutSeconds,
                server.Options().WriteLog ? 1 : 0);
    std::printf("%-34s %10s %10s %12s %8s\n", "idle connections held", "p50 us", "p99 us", "RSS MiB", "threads");
    const TLatency unloaded = Measure(port, requests);
    PrintRow("none", unloaded, ResidentMebibytes(), ThreadCount());

    const auto openStart = Clock::now();
    std::vector<int> idle;
    for (int i = 0; i < idleConnections; ++i)
        idle.push_back(Connect(i % 2 == 0 ? OtherAddress : PmsAddress, port));
    const double openSeconds = std::chrono::duration<double>(Clock::now() - openStart).count();
    const TLatency loaded = Measure(port, requests);
    char state[64];
    std::snprintf(state, sizeof state, "%d (from %s and %s)", idleConnections, OtherAddress, PmsAddress);
    PrintRow(state, loaded, ResidentMebibytes(), ThreadCount());
    std::printf("\np99 loaded / unloaded: %.2f (target <= 2); opening the idle connections took %.2f s\n",
                loaded.P99 / unloaded.P99, openSeconds);
    for (const int connection : idle)
        ::close(connection);
    return 0;
}
