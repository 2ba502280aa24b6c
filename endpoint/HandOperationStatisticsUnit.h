#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hand/HandOperationUnit.h"

// What the HTTP endpoint tells of the finished hand operations, gathered from the operation listener:
// counts since start (the metrics' counters) and for today (the status page), durations, the last operations
// and the last reader reason. Callable from any thread.
class THandOperationStatistics {
public:
    // Upper bounds of the duration histogram's buckets, in seconds: around the reader's real times.
    static constexpr std::array<double, 11> DurationBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
    static constexpr std::size_t RecentCount = 50;

    using TCountKey = std::pair<THandOperationKind, THandReason>;

    struct THistogram {
        // Cumulative counts per bucket of DurationBuckets, then the count of all.
        std::array<uint64_t, DurationBuckets.size()> Buckets{};
        uint64_t Count = 0;
        double SumSeconds = 0;
    };

    struct TSnapshot {
        std::map<TCountKey, uint64_t> CountsSinceStart;
        // Local date "yyyy-mm-dd" of TodayCounts.
        std::string Today;
        std::map<TCountKey, uint64_t> TodayCounts;
        std::map<THandOperationKind, THistogram> Durations;
        // Newest first.
        std::vector<THandOperationRecord> Recent;
        // The reason of the last operation that reached the reader's side of the outcome (a wait given up does
        // not), if any did.
        bool AnyOperation = false;
        THandReason LastReason = THandReason::Ok;
    };

    // The listener's work: counts the record in.
    void Add(const THandOperationRecord& record);
    // A copy of everything, with today's counts emptied when the local date moved on since they were counted.
    TSnapshot Snapshot() const;

private:
    mutable std::mutex FLock;
    TSnapshot FData;
    std::deque<THandOperationRecord> FRecent;
};

// The local date of a moment, "yyyy-mm-dd".
std::string LocalDate(std::chrono::system_clock::time_point moment);
