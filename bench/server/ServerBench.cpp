// kx720-server-bench: requests per second and latency of the hand interface server over loopback,
// one connection per request, against a minimal zero-terminated echo server with the same
// thread-per-connection model; the register of hand tags on against off (RegisterCost), the repeat window on
// against off with the register on (RepeatWindowCost); then the same at 1
// client with the HTTP endpoint running and /metrics scraped 10 times a second, against none, with the
// scrapes' latency and the memory the endpoint adds; then the resident memory with 1000 idle open connections.
//
//   kx720-server-bench [--seconds N] [--rounds N] [--clients N] [--compare-only] [--idle-connections N]
//                      [--register-rounds N]
// --compare-only: the comparison with echo alone; --clients: that many clients instead of 1 and 8. For "8 clients on
// 4 cores", run it under taskset -c 0-3.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "admin/HttpOptionUnit.h"
#include "bench/server/HandServerUnderTest.h"
#include "register/HandRegisterStoreUnit.h"
#include "hand/HandRepeatUnit.h"
#include "endpoint/HttpEndpointUnit.h"
#include "tests/support/HttpClient.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string Request = "<Request type=\"ReadHand\"/>";
// Set: every request carries a RequestID of its own, as a PMS asking for repeats sends them.
std::atomic<bool> UniqueRequestIds{false};
std::atomic<uint64_t> RequestNumber{0};

int ListeningSocket(uint16_t& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int reuse = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 15) != 0)
        throw std::runtime_error("echo server cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

// The baseline: accept, one thread per connection, read to the zero byte, echo, close.
class TEchoServer {
public:
    TEchoServer()
        : FListener(ListeningSocket(FPort))
        , FAcceptThread([this] { AcceptLoop(); })
    {
    }
    ~TEchoServer()
    {
        ::shutdown(FListener, SHUT_RDWR);
        FAcceptThread.join();
        ::close(FListener);
        while (FActive > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    uint16_t Port() const { return FPort; }

private:
    void AcceptLoop()
    {
        for (;;) {
            const int connection = ::accept(FListener, nullptr, nullptr);
            if (connection < 0)
                return;
            ++FActive;
            std::thread([this, connection] {
                Serve(connection);
                --FActive;
            }).detach();
        }
    }

    static void Serve(int connection)
    {
        std::string received;
        char chunk[512];
        for (;;) {
            const ssize_t length = ::recv(connection, chunk, sizeof chunk, 0);
            if (length <= 0)
                break;
            received.append(chunk, static_cast<std::size_t>(length));
            const std::size_t end = received.find('\0');
            if (end != std::string::npos) {
                ::send(connection, received.data(), end + 1, MSG_NOSIGNAL);
                break;
            }
        }
        ::close(connection);
    }

    uint16_t FPort = 0;
    int FListener;
    std::atomic<int> FActive{0};  // detached connection threads still running
    std::thread FAcceptThread;
};

int Connect(uint16_t port)
{
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    return client;
}

// One request on a fresh connection; true when an answer ending in the zero byte came back.
bool OneRequest(uint16_t port)
{
    const int client = Connect(port);
    const std::string bytes = (UniqueRequestIds ? "<Request type=\"ReadHand\"><RequestID>bench-" +
                                                      std::to_string(++RequestNumber) + "</RequestID></Request>"
                                                : Request) +
                              '\0';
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
    return answered;
}

struct TFigures {
    double RequestsPerSecond = 0;
    double P50Microseconds = 0;
    double P99Microseconds = 0;
};

TFigures Measure(uint16_t port, int clientThreads, double seconds)
{
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clientThreads));
    std::atomic<bool> failed{false};
    const auto warmUpEnd = Clock::now() + std::chrono::milliseconds(300);
    const auto end = warmUpEnd + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> clients;
    for (int i = 0; i < clientThreads; ++i)
        clients.emplace_back([&, i] {
            for (auto now = Clock::now(); now < end; now = Clock::now()) {
                if (!OneRequest(port))
                    failed = true;
                if (now >= warmUpEnd)
                    latencies[static_cast<std::size_t>(i)].push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - now).count());
            }
        });
    for (std::thread& client : clients)
        client.join();
    if (failed)
        throw std::runtime_error("a request was not answered");
    std::vector<double> all;
    for (const auto& perThread : latencies)
        all.insert(all.end(), perThread.begin(), perThread.end());
    std::sort(all.begin(), all.end());
    TFigures figures;
    figures.RequestsPerSecond = static_cast<double>(all.size()) / seconds;
    figures.P50Microseconds = all[all.size() / 2];
    figures.P99Microseconds = all[all.size() * 99 / 100];
    return figures;
}

void PrintRow(const char* server, int threads, const TFigures& figures, const TFigures& echo)
{
    std::printf("%-22s %7d %12.0f %10.0f %10.0f %10.2f\n", server, threads, figures.RequestsPerSecond,
                figures.P50Microseconds, figures.P99Microseconds, figures.RequestsPerSecond / echo.RequestsPerSecond);
}

double ProcessCpuSeconds();

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Echo, the hand server with WriteLog=0 and with WriteLog=1, measured in turn in each round (the order
// turned every round), so that a change of the machine's load falls on all three alike; prints each round
// and the medians of the rounds' ratios to echo.
void CompareWithEcho(THandServerUnderTest& server, uint16_t echoPort, int threads, double seconds, int rounds)
{
    std::vector<double> offRatios, onRatios;
    TFigures last[3];
    for (int round = 0; round < rounds; ++round) {
        TFigures figures[3];
        double cpuPerRequest[3] = {0, 0, 0};  // microseconds of the whole process, clients included
        for (int step = 0; step < 3; ++step) {
            const int which = (step + round) % 3;  // 0 echo, 1 WriteLog=0, 2 WriteLog=1
            server.Options().WriteLog = which == 2;
            const double cpuBefore = ProcessCpuSeconds();
            figures[which] = Measure(which == 0 ? echoPort : server.Port(), threads, seconds);
            cpuPerRequest[which] =
                (ProcessCpuSeconds() - cpuBefore) * 1e6 / (figures[which].RequestsPerSecond * seconds);
        }
        offRatios.push_back(figures[1].RequestsPerSecond / figures[0].RequestsPerSecond);
        onRatios.push_back(figures[2].RequestsPerSecond / figures[0].RequestsPerSecond);
        std::printf("  round %d, %d clients: echo %.0f req/s, WriteLog=0 %.2f, WriteLog=1 %.2f of echo; processor time "
                    "per request %.0f / %.0f / %.0f us\n",
                    round + 1, threads, figures[0].RequestsPerSecond, offRatios.back(), onRatios.back(),
                    cpuPerRequest[0], cpuPerRequest[1], cpuPerRequest[2]);
        std::copy(std::begin(figures), std::end(figures), std::begin(last));
    }
    std::printf("last round:\n%-22s %7s %12s %10s %10s %10s\n", "server", "clients", "requests/s", "p50 us", "p99 us",
                "of echo");
    PrintRow("echo", threads, last[0], last[0]);
    PrintRow("hand, WriteLog=0", threads, last[1], last[0]);
    PrintRow("hand, WriteLog=1", threads, last[2], last[0]);
    std::printf("%d clients, medians of %d rounds: WriteLog=0 %.3f of echo, WriteLog=1 %.3f of echo\n\n", threads,
                rounds, Median(offRatios), Median(onRatios));
}

double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Percentile(std::vector<double> values, int percent)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() * static_cast<std::size_t>(percent) / 100];
}

// The PMS port at 1 client with the endpoint off, and on with a scraper asking /metrics every 100 ms, in
// turns so that a change of the machine's load touches both alike.
void HttpEndpointCost(uint16_t pmsPort, const TServerOption& edge, double seconds)
{
    constexpr int Turns = 8;
    THttpOption http;
    http.Port = 0;
    std::vector<double> scrapes;
    double without = 0, with = 0, addedMebibytes = 0;
    std::printf("\nthe HTTP endpoint, /metrics scraped 10 times a second, hand port at 1 client, WriteLog=0:\n");
    for (int turn = 0; turn < Turns; ++turn) {
        const TFigures off = Measure(pmsPort, 1, seconds);
        const double before = ResidentMebibytes();
        THttpEndpoint endpoint;
        endpoint.Start(http, edge, pmsPort, "");
        std::atomic<bool> scraping{true}, failed{false};
        std::thread scraper([&] {
            while (scraping) {
                const auto start = Clock::now();
                if (testsupport::HttpGet(endpoint.LocalPort(), "/metrics").Status != 200)
                    failed = true;
                scrapes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                std::this_thread::sleep_until(start + std::chrono::milliseconds(100));
            }
        });
        const TFigures on = Measure(pmsPort, 1, seconds);
        scraping = false;
        scraper.join();
        if (failed)
            throw std::runtime_error("/metrics did not answer 200");
        addedMebibytes = std::max(addedMebibytes, ResidentMebibytes() - before);
        endpoint.Stop();
        std::printf("  turn %d: %8.0f req/s off, %8.0f req/s on = %.3f (p99 %.0f / %.0f us)\n", turn + 1,
                    off.RequestsPerSecond, on.RequestsPerSecond, on.RequestsPerSecond / off.RequestsPerSecond,
                    off.P99Microseconds, on.P99Microseconds);
        without += off.RequestsPerSecond;
        with += on.RequestsPerSecond;
    }
    std::printf("  all turns: %.3f of the endpoint off; /metrics %zu scrapes, p50 %.2f ms, p99 %.2f ms; "
                "resident memory added at most %.2f MiB\n",
                with / without, scrapes.size(), Percentile(scrapes, 50), Percentile(scrapes, 99), addedMebibytes);
    // What a scrape costs in CPU, steady whatever the machine's load: the process's own time over many
    // scrapes back to back (the client's share included, so an upper bound).
    constexpr int Scrapes = 1000;
    THttpEndpoint endpoint;
    endpoint.Start(http, edge, pmsPort, "");
    const double cpuBefore = ProcessCpuSeconds();
    for (int i = 0; i < Scrapes; ++i)
        testsupport::HttpGet(endpoint.LocalPort(), "/metrics");
    const double perScrape = (ProcessCpuSeconds() - cpuBefore) / Scrapes;
    std::printf("  CPU time per scrape (client included): %.3f ms, so 10 scrapes a second take %.2f %% of one core\n",
                perScrape * 1000, perScrape * 10 * 100);
}

void IdleConnectionMemory(uint16_t port, int idleConnections)
{
    OneRequest(port);
    const double before = ResidentMebibytes();
    const auto start = Clock::now();
    std::vector<int> idle;
    for (int i = 0; i < idleConnections; ++i) {
        idle.push_back(Connect(port));
        // A request now and then, as the PMS would send among the idle connections.
        if (i % 10 == 9)
            OneRequest(port);
    }
    // Connections are accepted in order: once a later request is answered, every idle one has been dealt
    // with (the server keeps the newest within its connection limits and has closed the others).
    OneRequest(port);
    const double openSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double with = ResidentMebibytes();
    std::printf("\nresident memory of the whole process: %.1f MiB before, %.1f MiB with %d idle connections "
                "(%.1f KiB per connection; opening them took %.2f s)\n",
                before, with, idleConnections, (with - before) * 1024.0 / idleConnections, openSeconds);
    for (const int connection : idle)
        ::close(connection);
}

// Rounds of 1 s with switchTo(false) and switchTo(true), alternated in pairs (off-on, then on-off) so that the
// machine's other load falls on both alike: the median of the pairs' ratios, and the process's processor time
// per request (server and clients). afterRound(on) runs after each round, its cost counted in the round's.
void AlternatedCost(uint16_t port, int rounds, const std::function<void(bool on)>& switchTo,
                    const std::function<void(bool on)>& afterRound)
{
    std::printf("%-8s %12s %12s %10s %14s %14s\n", "clients", "off req/s", "on req/s", "on/off", "off CPU us/req",
                "on CPU us/req");
    for (const int threads : {1, 8}) {
        std::vector<double> ratios;
        double offRequests = 0, onRequests = 0, offCpu = 0, onCpu = 0;
        for (int pair = 0; pair < rounds; ++pair) {
            double figures[2] = {0, 0};
            for (const bool on : pair % 2 == 0 ? std::vector<bool>{false, true} : std::vector<bool>{true, false}) {
                switchTo(on);
                const double cpuBefore = ProcessCpuSeconds();
                const double perSecond = Measure(port, threads, 1.0).RequestsPerSecond;
                afterRound(on);
                const double cpu = ProcessCpuSeconds() - cpuBefore;
                switchTo(false);
                figures[on ? 1 : 0] = perSecond;
                (on ? onRequests : offRequests) += perSecond;
                (on ? onCpu : offCpu) += cpu;
            }
            ratios.push_back(figures[1] / figures[0]);
        }
        std::sort(ratios.begin(), ratios.end());
        // Requests of 1.3 s rounds (the warm-up included in the CPU time): close enough for a comparison.
        std::printf("%-8d %12.0f %12.0f %10.2f %14.1f %14.1f\n", threads, offRequests / rounds, onRequests / rounds,
                    ratios[ratios.size() / 2], offCpu * 1e6 / (offRequests * 1.3), onCpu * 1e6 / (onRequests * 1.3));
    }
}

// The register on (SQLite Client.db in the scratch directory, a row per request) against off, WriteLog=1.
void RegisterCost(THandServerUnderTest& server, int rounds)
{
    server.Options().WriteLog = true;
    THandRegisterStore handRegister(TRecordStore::ConnectionFor("", server.DataDir()),
                                    THandRegisterStore::JournalFileFor(server.DataDir()), "bench", 0);
    handRegister.Open();
    std::printf("\nregister on against off, WriteLog=1, %d pairs of 1 s rounds\n", rounds);
    // The rows of the round are stored meanwhile, on the register's own thread: their cost counts.
    AlternatedCost(
        server.Port(), rounds, [&](bool on) { HandRegister = on ? &handRegister : nullptr; },
        [&](bool on) {
            if (on)
                handRegister.Flush();
        });
    std::printf("rows in the register: %zu, not written: %llu\n", handRegister.Rows({}).size(),
                static_cast<unsigned long long>(handRegister.WriteFailures()));
}

// The repeat window on (600 s, its file in the scratch directory) against off, every request a first with a
// RequestID of its own, the register on and WriteLog=1.
void RepeatWindowCost(THandServerUnderTest& server, int rounds)
{
    server.Options().WriteLog = true;
    THandRegisterStore handRegister(TRecordStore::ConnectionFor("", server.DataDir()),
                                    THandRegisterStore::JournalFileFor(server.DataDir()), "bench", 0);
    handRegister.Open();
    HandRegister = &handRegister;
    THandRepeat repeat(THandRepeat::FileFor(server.DataDir()), std::chrono::seconds(600));
    UniqueRequestIds = true;
    std::printf("\nrepeat window on against off, first requests (a RequestID each), register on, WriteLog=1, "
                "%d pairs of 1 s rounds\n",
                rounds);
    // Each round's rows are stored before the next round, so that neither pays for the other's.
    AlternatedCost(
        server.Port(), rounds, [&](bool on) { HandRepeat = on ? &repeat : nullptr; },
        [&](bool) { handRegister.Flush(); });
    UniqueRequestIds = false;
    HandRegister = nullptr;
    std::printf("answers remembered: %zu, forgotten at the bound: %llu\n", repeat.Kept(),
                static_cast<unsigned long long>(repeat.Dropped()));
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 3;
    int idleConnections = 1000;
    int registerRounds = 8;
    int rounds = 5;
    std::vector<int> clientCounts = {1, 8};
    bool compareOnly = false;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--compare-only") == 0)
            compareOnly = true;
        else if (valued && std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[++i]);
        else if (valued && std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[++i]);
        else if (valued && std::strcmp(argv[i], "--clients") == 0)
            clientCounts = {std::atoi(argv[++i])};
        else if (valued && std::strcmp(argv[i], "--idle-connections") == 0)
            idleConnections = std::atoi(argv[++i]);
        else if (valued && std::strcmp(argv[i], "--register-rounds") == 0)
            registerRounds = std::atoi(argv[++i]);
    }
    RaiseOpenFileLimit();

    THandServerUnderTest server;
    TSysOption& options = server.Options();
    TEchoServer echo;

    std::printf("%d cores, %.1f s per measurement, one connection per request; %d rounds alternating echo, "
                "WriteLog=0 and WriteLog=1 (the order turned each round), medians of the rounds' ratios\n\n",
                static_cast<int>(std::thread::hardware_concurrency()), seconds, rounds);
    for (const int threads : clientCounts)
        CompareWithEcho(server, echo.Port(), threads, seconds, rounds);
    if (!compareOnly) {
        RegisterCost(server, registerRounds);
        RepeatWindowCost(server, registerRounds);
        options.WriteLog = false;
        HttpEndpointCost(server.Port(), server.Edge(), seconds);
        IdleConnectionMemory(server.Port(), idleConnections);
    }

    const auto stopStart = Clock::now();
    server.Stop();
    std::printf("stopping the server took %.2f s\n", std::chrono::duration<double>(Clock::now() - stopStart).count());
    return 0;
}
