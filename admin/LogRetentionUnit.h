#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/WorkerThreadUnit.h"

// The local date now.
std::chrono::year_month_day LocalToday();
// A minute into the next local day: late enough that the local date has surely changed.
std::chrono::system_clock::time_point NextLocalDay();

// Removes from dataDir the regular files named exactly "yyyymmdd.LOG" (a valid date, upper-case .LOG) whose
// date is more than keepDays days before today; returns the names removed. Nothing else is touched: other
// names, directories, symbolic links (and what they point to). The day log being written is today's (the
// log moves to a new file at local midnight), so it is never among them. keepDays <= 0 removes nothing.
std::vector<std::string> RemoveOldDayLogs(const std::string& dataDir, int32_t keepDays,
                                          std::chrono::year_month_day today);

// Keeps the day logs of the data directory to the last keepDays days (RemoveOldDayLogs): removes older ones at
// once and then once a day, shortly after local midnight, on a thread of its own until destroyed. keepDays <= 0
// keeps every day log and starts no thread.
class TLogRetention {
public:
    TLogRetention(std::string dataDir, int32_t keepDays);
    // Wakes the thread and waits for it.
    ~TLogRetention();
    TLogRetention(const TLogRetention&) = delete;
    TLogRetention& operator=(const TLogRetention&) = delete;

private:
    void RunDaily();

    const std::string FDataDir;
    const int32_t FKeepDays;
    std::mutex FLock;
    std::condition_variable FWake;
    TWorkerThread FWorker{FLock, FWake};
};
