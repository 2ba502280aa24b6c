// ReadRFID and the interface server's card job (GetHandId, SetCard2, ReadRFID: seven exchanges) through the
// hidapi backend on an emulated desk of nine HID devices, against the same exchanges raw on one handle opened
// once. The ratio is what finding, opening and closing per export costs. Counted alongside: opens of the
// reader's node from closed per call, each of which sleeps 50 ms in a real USB HID driver, and the time a real
// reader would take, modelled as those opens at 50 ms plus 2 ms per exchange (a full-speed interrupt endpoint
// polled every 1 ms, out and back). ReadRfidChosenAmongThree is ReadRFID with SelectReader's choice, the last of
// three readers, which must cost no more than finding the first. Run under umockdev-wrapper.
#include <benchmark/benchmark.h>
#include <hidapi/hidapi.h>

#include <array>
#include <vector>

#include "reader/include/kx720reader.h"
#include "bench/reader/CardJobReports.h"
#include "reader/src/ReaderCore.h"
#include "tests/support/EmulatedHidDesk.h"
#include "tests/support/HidrawNodeTrace.h"

namespace kx720 {
namespace {

constexpr double DriverOpenMs = 50, ExchangeMs = 2;

// The reports the library sends for each call, byte for byte.
const std::vector<Report> ReadRfidReportList = ReadRfidReports();
const std::vector<Report> IssueHandReportList = IssueHandReports();

struct Desk {
    Desk()
        : reader(desk.AddReaderAmongOthers())
        , node(desk.NodeAt(4))
    {
        reader.PlaceTag(HandTag());
    }
    EmulatedHidDesk desk;
    EmulatedReaderResponder& reader;
    std::string node;
};

// Runs call per iteration and reports the node's first opens per call after the first find.
template <typename Call>
void ThroughTheLibrary(benchmark::State& state, size_t exchanges, Call call)
{
    Desk desk;
    if (!call())
        state.SkipWithError("the first call failed");
    const int opensBefore = FirstOpens(desk.node);
    for (auto _ : state) {
        if (!call()) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    CloseReader();
    const double firstOpens =
        static_cast<double>(FirstOpens(desk.node) - opensBefore) / static_cast<double>(state.iterations());
    state.counters["first_opens"] = firstOpens;
    state.counters["modelled_ms"] = firstOpens * DriverOpenMs + static_cast<double>(exchanges) * ExchangeMs;
}

void ReadRfidThroughHidapi(benchmark::State& state)
{
    std::array<uint8_t, 4> card{};
    ThroughTheLibrary(state, ReadRfidReportList.size(), [&] { return ReadRFID(card.data()) == KX720_RC_OK; });
}

// The usual desk with two more readers after it in enumeration order, the last one chosen by its port.
void ReadRfidChosenAmongThree(benchmark::State& state)
{
    Desk desk;
    desk.desk.AddReaderOnPort(9, "1-1");
    EmulatedReaderResponder& chosen = desk.desk.AddReaderOnPort(10, "1-2");
    chosen.PlaceTag(HandTag());
    std::array<uint8_t, 4> card{};
    if (SelectReader("usb:1-2") != KX720_RC_OK || ReadRFID(card.data()) != KX720_RC_OK)
        state.SkipWithError("the chosen reader did not answer");
    for (auto _ : state) {
        if (ReadRFID(card.data()) != KX720_RC_OK) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    SelectReader(nullptr);
    CloseReader();
    state.counters["modelled_ms"] = static_cast<double>(ReadRfidReportList.size()) * ExchangeMs;
}

void IssueHandThroughHidapi(benchmark::State& state)
{
    std::array<uint8_t, 4> hand{}, card{};
    ThroughTheLibrary(state, IssueHandReportList.size(), [&] {
        return GetHandId(hand.data()) == KX720_RC_OK && SetCard2(hand.data()) == KX720_RC_OK &&
               ReadRFID(card.data()) == KX720_RC_OK;
    });
}

bool ExchangeRaw(hid_device* handle, const std::vector<Report>& reports)
{
    Report reply{};
    for (const Report& report : reports) {
        if (hid_write(handle, report.data(), report.size()) != static_cast<int>(report.size()) ||
            hid_read_timeout(handle, reply.data(), reply.size(), ShippedReplyTimeoutMs) <= 0)
            return false;
        benchmark::DoNotOptimize(reply);
    }
    return true;
}

void RawOnOneHandle(benchmark::State& state, const std::vector<Report>& reports)
{
    Desk desk;
    hid_device* handle = hid_open_path(desk.node.c_str());
    if (!handle) {
        state.SkipWithError("the node did not open");
        return;
    }
    for (auto _ : state) {
        if (!ExchangeRaw(handle, reports)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    hid_close(handle);
    state.counters["modelled_ms"] = static_cast<double>(reports.size()) * ExchangeMs;
}

// The same with the node opened and closed around the exchanges (an idle descriptor held beside it), as each
// export must: what the emulation charges for an open, whose ioctl goes through the test bed's thread.
void RawReopened(benchmark::State& state, const std::vector<Report>& reports)
{
    Desk desk;
    hid_device* idle = hid_open_path(desk.node.c_str());
    for (auto _ : state) {
        hid_device* handle = hid_open_path(desk.node.c_str());
        const bool answered = handle && ExchangeRaw(handle, reports);
        if (handle)
            hid_close(handle);
        if (!answered) {
            state.SkipWithError("no reply");
            break;
        }
    }
    if (idle)
        hid_close(idle);
}

void ReadRfidRaw(benchmark::State& state)
{
    RawOnOneHandle(state, ReadRfidReportList);
}
void IssueHandRaw(benchmark::State& state)
{
    RawOnOneHandle(state, IssueHandReportList);
}
void ReadRfidRawReopened(benchmark::State& state)
{
    RawReopened(state, ReadRfidReportList);
}

// First: every desk is a new test bed, whose devices the udev monitor the library started on an earlier one
// does not hear of, so a list kept from an earlier desk would lack the two added readers.
BENCHMARK(ReadRfidChosenAmongThree)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ReadRfidThroughHidapi)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ReadRfidRaw)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ReadRfidRawReopened)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(IssueHandThroughHidapi)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(IssueHandRaw)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace kx720
