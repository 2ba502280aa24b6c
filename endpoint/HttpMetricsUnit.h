#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "endpoint/HandOperationStatisticsUnit.h"
#include "endpoint/ProcessMetricsUnit.h"

// The request server's connection counts since start (open: now).
struct TConnectionCounts {
    uint64_t Open = 0;
    uint64_t Refused = 0;
    uint64_t Evicted = 0;
    uint64_t TimedOut = 0;
};

// The repeat layer's counts since start.
struct TRepeatCounts {
    // Requests answered with a remembered answer.
    uint64_t Repeats = 0;
    // Answers forgotten within the window because the most were kept.
    uint64_t Dropped = 0;
};

// Everything /metrics tells; a value left empty is not known to this program and its family is left out.
struct TMetricsInput {
    THandOperationStatistics::TSnapshot Operations;
    bool ReaderPresent = false;
    // The reader served, by name (TReaderPresence::Name): the device label of kx720hand_reader_present.
    std::string ReaderName;
    // As /readyz says it.
    bool ReaderReady = false;
    bool ReaderVirtual = false;
    std::optional<TConnectionCounts> Connections;
    std::optional<uint64_t> LogBytesToday;
    std::optional<TProcessFigures> Process;
    std::optional<uint64_t> RegisterWriteFailures;
    std::optional<uint64_t> RegisterRowsLeftOut;
    std::optional<TRepeatCounts> Repeats;
    std::chrono::system_clock::time_point StartTime;
    std::string Version;
};

inline constexpr THandOperationKind HandOperationKinds[] = {THandOperationKind::Issue, THandOperationKind::Read,
                                                            THandOperationKind::Erase};
// "issue", "read", "erase": the operation's word in the JSON API's paths and the metrics' labels.
const char* OperationWord(THandOperationKind kind);

// The Prometheus text exposition format, version 0.0.4.
inline constexpr char MetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// The metrics in that format. Every operation kind and reason is listed, at 0 when it never happened, so
// that a rate over a new series needs no first sample.
std::string MetricsText(const TMetricsInput& input);
