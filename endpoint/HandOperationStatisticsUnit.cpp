#include "endpoint/HandOperationStatisticsUnit.h"

#include "common/LocalTimeUnit.h"
#include "hand/HandReasonUnit.h"

std::string LocalDate(std::chrono::system_clock::time_point moment)
{
    return LocalTimeText(moment, "%Y-%m-%d");
}

void THandOperationStatistics::Add(const THandOperationRecord& record)
{
    const TCountKey key{record.Request.Operation, record.Outcome.Reason};
    const std::string day = LocalDate(record.Finished);
    const double seconds = std::chrono::duration<double>(record.Duration).count();
    std::lock_guard guard(FLock);
    ++FData.CountsSinceStart[key];
    if (day != FData.Today) {
        FData.Today = day;
        FData.TodayCounts.clear();
    }
    ++FData.TodayCounts[key];
    THistogram& histogram = FData.Durations[record.Request.Operation];
    for (std::size_t i = 0; i < DurationBuckets.size(); ++i)
        if (seconds <= DurationBuckets[i])
            ++histogram.Buckets[i];
    ++histogram.Count;
    histogram.SumSeconds += seconds;
    // A wait given up tells nothing of the reader: the reader's last reason stays.
    if (!IsAbandoned(record.Outcome.Reason)) {
        FData.AnyOperation = true;
        FData.LastReason = record.Outcome.Reason;
    }
    FRecent.push_front(record);
    if (FRecent.size() > RecentCount)
        FRecent.pop_back();
}

THandOperationStatistics::TSnapshot THandOperationStatistics::Snapshot() const
{
    const std::string today = LocalDate(std::chrono::system_clock::now());
    std::lock_guard guard(FLock);
    TSnapshot snapshot = FData;
    snapshot.Recent.assign(FRecent.begin(), FRecent.end());
    // Only the copy is emptied; the stored counts wait for the next Add.
    if (snapshot.Today != today) {
        snapshot.Today = today;
        snapshot.TodayCounts.clear();
    }
    return snapshot;
}
