// kx720-register-read-bench: the memory one read of the hand register adds at its peak, and its time, on a
// SQLite store of many rows: GET /v1/register (a page of the default size and of the largest, at the start and
// in the middle, rows and tags out), GET /v1/status, and --register / --tags-out written out. Every allocation of
// the process is counted (malloc and its kin are wrapped below), SQLite's and the JSON's included; the peak is
// taken from the moment before the call.
//
//   kx720-register-read-bench [--rows N]
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "admin/LogFileUnit.h"
#include "endpoint/HttpRouterUnit.h"
#include "register/HandRegisterStoreUnit.h"
#include "host/CommandLineUnit.h"
#include "host/RegisterListingUnit.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/TempDir.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<long long> InUse{0};
std::atomic<long long> Peak{0};

void* Counted(void* block)
{
    if (block) {
        const long long now = InUse += static_cast<long long>(malloc_usable_size(block));
        long long peak = Peak;
        while (now > peak && !Peak.compare_exchange_weak(peak, now)) {
        }
    }
    return block;
}

void Uncount(void* block)
{
    if (block)
        InUse -= static_cast<long long>(malloc_usable_size(block));
}

}  // namespace

extern "C" {
void* malloc(size_t size)
{
    return Counted(__libc_malloc(size));
}
void* calloc(size_t count, size_t size)
{
    return Counted(__libc_calloc(count, size));
}
void* realloc(void* block, size_t size)
{
    Uncount(block);
    return Counted(__libc_realloc(block, size));
}
void free(void* block)
{
    Uncount(block);
    __libc_free(block);
}
void* memalign(size_t alignment, size_t size)
{
    return Counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(size_t alignment, size_t size)
{
    return Counted(__libc_memalign(alignment, size));
}
int posix_memalign(void** block, size_t alignment, size_t size)
{
    *block = Counted(__libc_memalign(alignment, size));
    return *block ? 0 : ENOMEM;
}
}

namespace {

using Clock = std::chrono::steady_clock;

// A stream that only counts what is written to it.
class TCountingBuffer : public std::streambuf {
public:
    size_t Count = 0;

protected:
    int overflow(int c) override
    {
        ++Count;
        return c;
    }
    std::streamsize xsputn(const char*, std::streamsize count) override
    {
        Count += static_cast<size_t>(count);
        return count;
    }
};

// What the measured call added at its peak, in MiB, and how long it took, in ms.
struct TMeasure {
    double PeakMiB;
    double Milliseconds;
    size_t Bytes;
};

TMeasure Measure(const std::function<size_t()>& call)
{
    const long long before = InUse;
    Peak = before;
    const auto started = Clock::now();
    const size_t bytes = call();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    return {static_cast<double>(Peak - before) / (1024.0 * 1024.0), ms, bytes};
}

// count rows: every second one an issue of a tag of its own (so half the rows are tags out), the others reads;
// request IDs of 64 bytes, the most a row keeps.
void FillStore(const std::string& connection, int count)
{
    THandRegisterTable table(connection);
    if (!table.Open())
        throw std::runtime_error(table.OpenError());
    std::vector<THandRegisterEntry> batch;
    for (int i = 0; i < count; ++i) {
        THandRegisterEntry entry;
        char key[64], handNo[9], time[20];
        std::snprintf(key, sizeof key, "%016llx-be0c0000%08x", 0x5f0000000000ULL + static_cast<unsigned long long>(i),
                      i);
        std::snprintf(handNo, sizeof handNo, "%08X", i / 2);
        std::snprintf(time, sizeof time, "2024-03-%02d %02d:%02d:%02d", 1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60,
                      i % 60);
        entry.Key = key;
        entry.Row = {time, "front-desk-1", "192.168.100.200",   i % 2 ? "ReadHand" : "IssueHand", handNo,
                     true, "ok",           std::string(64, 'R')};
        batch.push_back(std::move(entry));
        if (batch.size() == 10000 || i + 1 == count) {
            table.Insert(batch);
            batch.clear();
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int rows = 200000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--rows") == 0)
            rows = std::atoi(argv[i + 1]);
    const testsupport::TProcessWideValues restoredOnExit;
    LogFile = nullptr;
    testsupport::TTempDir dir;
    const std::string connection = TRecordStore::ConnectionFor("", dir.Dir());
    const auto filling = Clock::now();
    FillStore(connection, rows);
    std::printf("store: %d rows (%d tags out) in %.1f s\n", rows, (rows + 1) / 2,
                std::chrono::duration<double>(Clock::now() - filling).count());

    THandRegisterStore handRegister(connection, THandRegisterStore::JournalFileFor(dir.Dir()), "bench", 0);
    handRegister.Open();
    THandRegister* read = &handRegister;
    THttpServices services;
    services.Statistics = [] { return THandOperationStatistics::TSnapshot{}; };
    services.Reader = [] { return TReaderPresence{true, "bench"}; };
    services.Register = [&read] { return read; };
    const THttpRouter router(services, "", "");
    const auto get = [&router](const std::string& path, std::map<std::string, std::string> query) {
        return [&router, path, query] {
            THttpRequest request;
            request.Method = "GET";
            request.Path = path;
            request.Peer = "127.0.0.1";
            request.Local = "127.0.0.1";
            request.Headers["host"] = "127.0.0.1";
            request.Query = query;
            const THttpReply reply = router.Handle(request);
            if (reply.Status != 200)
                throw std::runtime_error(path + " answered " + std::to_string(reply.Status));
            return reply.Body.size();
        };
    };
    const auto listing = [&dir](std::vector<const char*> arguments) {
        return [&dir, arguments] {
            std::vector<const char*> argv{"kx720hand"};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            TCountingBuffer counted;
            std::ostream out(&counted);
            std::ostringstream errors;
            if (RunRegisterListing(ParseCommandLine(static_cast<int>(argv.size()), argv.data()), dir.Dir(), out,
                                   errors) != 0)
                throw std::runtime_error(errors.str());
            return counted.Count;
        };
    };
    // The middle of the store: the key the first half's last page gives.
    std::string middle;
    handRegister.VisitRows({"", "", "", static_cast<size_t>(rows / 2)},
                           [&middle](const std::string& key, const THandRegisterRow&) { middle = key; });
    get("/v1/register", {{"limit", "1"}})();  // the store open, its first statement prepared

    struct TCase {
        std::string Name;
        std::function<size_t()> Call;
    };
    const auto report = [](const std::vector<TCase>& measured) {
        for (const TCase& c : measured) {
            const TMeasure measure = Measure(c.Call);
            std::printf("%-48s %8.2f MiB %7.1f ms %12zu\n", c.Name.c_str(), measure.PeakMiB, measure.Milliseconds,
                        measure.Bytes);
        }
    };
    const std::vector<TCase> endpoint = {
        {"GET /v1/register (500 rows, first page)", get("/v1/register", {})},
        {"GET /v1/register?cursor=<middle> (500 rows)", get("/v1/register", {{"cursor", middle}})},
        {"GET /v1/register?limit=5000", get("/v1/register", {{"limit", "5000"}})},
        {"GET /v1/register?limit=5000&cursor=<middle>", get("/v1/register", {{"limit", "5000"}, {"cursor", middle}})},
        {"GET /v1/register?out=1&limit=5000", get("/v1/register", {{"out", "1"}, {"limit", "5000"}})},
        {"GET /v1/status", get("/v1/status", {})},
    };
    std::printf("%-48s %12s %10s %12s\n", "read", "peak added", "time", "bytes out");
    report(endpoint);
    report({
        {"--register --csv (every row)", listing({"--register", "--csv"})},
        {"--register (table, every row, read twice)", listing({"--register"})},
        {"--tags-out (table)", listing({"--tags-out"})},
    });

    // Rows appended and not stored (a register never opened runs no storing thread, as while the store was out of
    // reach): they wait in memory, and every read of the endpoint merges them.
    THandRegisterStore waiting(connection, THandRegisterStore::JournalFileFor(dir.Dir()), "bench", 0);
    constexpr int Waiting = 20000;
    for (int i = 0; i < Waiting; ++i)
        waiting.Append({"", "", "192.168.100.200", "IssueHand", "FFFFFFFF", true, "ok", std::string(64, 'W')});
    read = &waiting;
    std::printf("with %d rows waiting in memory, not yet stored:\n", Waiting);
    report(endpoint);
    return 0;
}
