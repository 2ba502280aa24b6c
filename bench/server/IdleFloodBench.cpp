// kx720-server-flood-bench: whether the PMS (127.0.0.1) is answered, and how fast, while other hosts press
// on the server with the default [Server] limits:
//   none  no other connections;
//   (a)   idle connections held from four addresses (and the memory and threads meanwhile);
//   (b)   an idle churn from four addresses, connections opened and abandoned as fast as possible, while
//         the PMS sends each request in two parts 50 ms apart, against the same PMS without the churn;
//         target: its p99 at most 1.5 times the p99 without;
//   (c)   concurrent clients sending valid requests from other addresses, with a reader that answers in
//         a set time and is shared in turn by peer; target: the PMS's p99 at most (active peers + 1) turns;
//   (d)   one client from each of many addresses sending valid requests (each address holds one
//         connection, so no address holds more than the PMS), the PMS in [Server] PriorityPeers; target:
//         the PMS's p99 at most 3 operations.
//
//   kx720-server-flood-bench [--requests N] [--idle-connections N] [--split-requests N]
//                            [--flood-clients N] [--flood-addresses N] [--flood-requests N] [--reader-ms N]
//                            [--priority-addresses N]
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/server/HandServerUnderTest.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string Request = "<Request type=\"ReadHand\"/>";
constexpr char PmsAddress[] = "127.0.0.1";
constexpr auto SplitPause = std::chrono::milliseconds(50);

// 127.0.0.(first + index % count): one of count addresses, none the PMS's.
std::string OtherAddress(int first, int index, int count)
{
    return "127.0.0." + std::to_string(first + index % count);
}

// A connected socket, or -1 when the connect failed (the churn may run into the system's limits).
int Connect(const std::string& from, uint16_t port)
{
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(client, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        ::close(client);
        return -1;
    }
    return client;
}

// One request on a fresh connection, whole or in two parts SplitPause apart; whether an answer ending in
// its zero byte came back before the server closed.
bool Exchange(const std::string& from, uint16_t port, bool twoParts)
{
    const int client = Connect(from, port);
    if (client < 0)
        return false;
    const std::string bytes = Request + '\0';
    const std::size_t firstPart = twoParts ? bytes.size() / 2 : bytes.size();
    ::send(client, bytes.data(), firstPart, MSG_NOSIGNAL);
    if (twoParts) {
        std::this_thread::sleep_for(SplitPause);
        ::send(client, bytes.data() + firstPart, bytes.size() - firstPart, MSG_NOSIGNAL);
    }
    char chunk[1024];
    bool answered = false;
    for (;;) {
        const ssize_t length = ::recv(client, chunk, sizeof chunk, 0);
        if (length <= 0)
            break;
        answered = chunk[length - 1] == '\0';
    }
    ::close(client);
    return answered;
}

struct TPmsFigures {
    int Requests = 0;
    int Answered = 0;
    double P50Ms = 0;
    double P99Ms = 0;
};

// The PMS's requests one after another: how many were answered, and the latencies of those.
TPmsFigures MeasurePms(uint16_t port, int requests, bool twoParts)
{
    TPmsFigures figures;
    std::vector<double> latencies;
    for (int i = 0; i < requests; ++i) {
        const auto start = Clock::now();
        if (Exchange(PmsAddress, port, twoParts)) {
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            ++figures.Answered;
        }
        ++figures.Requests;
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        figures.P50Ms = latencies[latencies.size() / 2];
        figures.P99Ms = latencies[latencies.size() * 99 / 100];
    }
    return figures;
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

void PrintRow(const std::string& scenario, const TPmsFigures& figures, const std::string& note)
{
    std::printf("%-58s %4d/%-4d %6.1f%% %9.2f %9.2f  %s\n", scenario.c_str(), figures.Answered, figures.Requests,
                100.0 * figures.Answered / std::max(figures.Requests, 1), figures.P50Ms, figures.P99Ms, note.c_str());
}

std::string Text(const char* format, double a, double b = 0, double c = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// (b): threads that open connections from four addresses as fast as they can and abandon them, keeping
// the newest of each thread open (the server has to close the others at its limits).
class TIdleChurn {
public:
    TIdleChurn(uint16_t port, int threads)
    {
        for (int t = 0; t < threads; ++t)
            FThreads.emplace_back([this, port, t] { Run(port, t); });
    }
    ~TIdleChurn() { Stop(); }
    // Connections opened per second so far.
    double Rate() const { return FOpened.load() / std::chrono::duration<double>(Clock::now() - FStart).count(); }
    void Stop()
    {
        FStopping = true;
        for (std::thread& thread : FThreads)
            if (thread.joinable())
                thread.join();
    }

private:
    void Run(uint16_t port, int thread)
    {
        constexpr std::size_t held = 128;
        std::deque<int> open;
        for (int i = thread; !FStopping; ++i) {
            const int connection = Connect(OtherAddress(2, i, 4), port);
            if (connection < 0)
                continue;
            ++FOpened;
            open.push_back(connection);
            if (open.size() > held) {
                ::close(open.front());
                open.pop_front();
            }
        }
        for (const int connection : open)
            ::close(connection);
    }

    const Clock::time_point FStart = Clock::now();
    std::atomic<bool> FStopping{false};
    std::atomic<uint64_t> FOpened{0};
    std::vector<std::thread> FThreads;
};

// (c): clients that send valid requests one after another until stopped.
class TRequestFlood {
public:
    TRequestFlood(uint16_t port, int clients, int addresses)
    {
        for (int c = 0; c < clients; ++c)
            FThreads.emplace_back([this, port, c, addresses] {
                const std::string from = OtherAddress(10, c, addresses);
                while (!FStopping)
                    (Exchange(from, port, false) ? FAnswered : FUnanswered)++;
            });
    }
    ~TRequestFlood() { Stop(); }
    void Stop()
    {
        FStopping = true;
        for (std::thread& thread : FThreads)
            if (thread.joinable())
                thread.join();
    }
    uint64_t Answered() const { return FAnswered; }
    uint64_t Unanswered() const { return FUnanswered; }

private:
    std::atomic<bool> FStopping{false};
    std::atomic<uint64_t> FAnswered{0};
    std::atomic<uint64_t> FUnanswered{0};
    std::vector<std::thread> FThreads;
};

}  // namespace

int main(int argc, char** argv)
{
    int requests = 2000;
    int idleConnections = 1000;
    int splitRequests = 100;
    int floodClients = 80;
    int floodAddresses = 8;
    int floodRequests = 100;
    int readerMs = 20;
    int priorityAddresses = 128;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--requests") == 0)
            requests = value;
        else if (std::strcmp(argv[i], "--idle-connections") == 0)
            idleConnections = value;
        else if (std::strcmp(argv[i], "--split-requests") == 0)
            splitRequests = value;
        else if (std::strcmp(argv[i], "--flood-clients") == 0)
            floodClients = value;
        else if (std::strcmp(argv[i], "--flood-addresses") == 0)
            floodAddresses = value;
        else if (std::strcmp(argv[i], "--flood-requests") == 0)
            floodRequests = value;
        else if (std::strcmp(argv[i], "--reader-ms") == 0)
            readerMs = value;
        else if (std::strcmp(argv[i], "--priority-addresses") == 0)
            priorityAddresses = value;
    }
    RaiseOpenFileLimit();

    std::printf("ReadHand from %s, one connection per request; the [Server] defaults; WriteLog=1\n\n", PmsAddress);
    std::printf("%-58s %9s %7s %9s %9s\n", "scenario", "answered", "", "p50 ms", "p99 ms");
    {
        THandServerUnderTest server;
        const uint16_t port = server.Port();
        PrintRow("none", MeasurePms(port, requests, false), "");

        std::vector<int> idle;
        for (int i = 0; i < idleConnections; ++i)
            if (const int connection = Connect(OtherAddress(2, i, 4), port); connection >= 0)
                idle.push_back(connection);
        const TPmsFigures held = MeasurePms(port, requests, false);
        PrintRow("(a) " + std::to_string(idleConnections) + " idle connections held from 4 addresses", held,
                 Text("RSS %.1f MiB, %.0f threads", ResidentMebibytes(), ThreadCount()));
        for (const int connection : idle)
            ::close(connection);

        const TPmsFigures quiet = MeasurePms(port, splitRequests, true);
        PrintRow("(b0) PMS in two parts 50 ms apart, no churn", quiet, "");
        TIdleChurn churn(port, 2);
        const TPmsFigures split = MeasurePms(port, splitRequests, true);
        const double rate = churn.Rate();
        churn.Stop();
        PrintRow("(b) idle churn from 4 addresses, PMS in two parts 50 ms apart", split,
                 Text("churn %.0f connections/s; p99 %.2f x (b0), target <= 1.5", rate, split.P99Ms / quiet.P99Ms));
    }
    {
        THandServerUnderTest server(std::chrono::milliseconds{readerMs});
        const uint16_t port = server.Port();
        const TPmsFigures alone = MeasurePms(port, 20, false);
        TRequestFlood flood(port, floodClients, floodAddresses);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the flood fills the limits
        const TPmsFigures pressed = MeasurePms(port, floodRequests, false);
        flood.Stop();
        const int activePeers = std::min(floodAddresses, floodClients);
        const double bound = (activePeers + 1) * alone.P50Ms;
        PrintRow("(c) " + std::to_string(floodClients) + " clients from " + std::to_string(floodAddresses) +
                     " addresses, reader " + std::to_string(readerMs) + " ms",
                 pressed, Text("target p99 <= %.0f ms ((%.0f + 1) x one operation)", bound, activePeers));
        const TRequestServer::TStatistics statistics = server.Server().Statistics();
        std::printf(
            "\n(c) the flood's requests: %llu answered, %llu not; the server: %llu refused, %llu evicted\n",
            static_cast<unsigned long long>(flood.Answered()), static_cast<unsigned long long>(flood.Unanswered()),
            static_cast<unsigned long long>(statistics.Refused), static_cast<unsigned long long>(statistics.Evicted));
        std::printf("one operation alone (p50): %.1f ms\n", alone.P50Ms);
    }
    {
        TServerOption edge;
        edge.PriorityPeers = PmsAddress;
        THandServerUnderTest server(std::chrono::milliseconds{readerMs}, edge);
        const uint16_t port = server.Port();
        const TPmsFigures alone = MeasurePms(port, 20, false);
        TRequestFlood flood(port, priorityAddresses, priorityAddresses);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the flood fills the limits
        const TPmsFigures pressed = MeasurePms(port, floodRequests, false);
        flood.Stop();
        PrintRow(
            "(d) " + std::to_string(priorityAddresses) + " addresses, one client each, PMS in PriorityPeers", pressed,
            Text("p99 = %.2f operations (one alone %.1f ms), target <= 3", pressed.P99Ms / alone.P50Ms, alone.P50Ms));
        const TRequestServer::TStatistics statistics = server.Server().Statistics();
        std::printf(
            "(d) the flood's requests: %llu answered, %llu not; the server: %llu refused, %llu evicted\n",
            static_cast<unsigned long long>(flood.Answered()), static_cast<unsigned long long>(flood.Unanswered()),
            static_cast<unsigned long long>(statistics.Refused), static_cast<unsigned long long>(statistics.Evicted));
    }
    return 0;
}
