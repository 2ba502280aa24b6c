#include "admin/LogRetentionUnit.h"

#include <ctime>
#include <filesystem>
#include <utility>

#include "admin/LogFileUnit.h"
#include "common/FilePathUnit.h"
#include "common/LocalTimeUnit.h"

namespace {

using namespace std::chrono;

// The date of a day log's name, or an invalid date for any other name.
year_month_day DayLogDate(const std::string& name)
{
    const std::optional<int> date = DayOfLogName(name);
    if (!date)
        return year_month_day{year{0}, month{0}, day{0}};
    return year_month_day{year{*date / 10000}, month{static_cast<unsigned>(*date / 100 % 100)},
                          day{static_cast<unsigned>(*date % 100)}};
}

std::tm LocalNow()
{
    return LocalTimeOf(system_clock::to_time_t(system_clock::now()));
}

}  // namespace

year_month_day LocalToday()
{
    const std::tm now = LocalNow();
    return year_month_day{year{now.tm_year + 1900}, month{static_cast<unsigned>(now.tm_mon + 1)},
                          day{static_cast<unsigned>(now.tm_mday)}};
}

system_clock::time_point NextLocalDay()
{
    std::tm next = LocalNow();
    next.tm_mday += 1;
    next.tm_hour = 0;
    next.tm_min = 1;
    next.tm_sec = 0;
    return system_clock::time_point(seconds(SecondsOfLocalTime(next)));
}

std::vector<std::string> RemoveOldDayLogs(const std::string& dataDir, int32_t keepDays, year_month_day today)
{
    namespace fs = std::filesystem;
    std::vector<std::string> removed;
    if (keepDays <= 0)
        return removed;
    const sys_days oldestKept = sys_days(today) - days(keepDays);
    std::error_code error;
    // Stepped with error codes: on the daily thread an exception would end the program.
    for (fs::directory_iterator it(PathOfText(dataDir), error), end; !error && it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const std::string name = TextOfPath(entry.path().filename());
        const year_month_day date = DayLogDate(name);
        std::error_code typeError;
        if (!date.ok() || sys_days(date) >= oldestKept ||
            entry.symlink_status(typeError).type() != fs::file_type::regular)
            continue;
        // remove() unlinks the name itself; were it swapped for a link meanwhile, the link's target stays.
        if (fs::remove(entry.path(), typeError))
            removed.push_back(name);
    }
    return removed;
}

TLogRetention::TLogRetention(std::string dataDir, int32_t keepDays)
    : FDataDir(std::move(dataDir))
    , FKeepDays(keepDays)
{
    if (FKeepDays <= 0)
        return;
    RemoveOldDayLogs(FDataDir, FKeepDays, LocalToday());
    FWorker.Start([this] { RunDaily(); });
}

TLogRetention::~TLogRetention() = default;

void TLogRetention::RunDaily()
{
    std::unique_lock lock(FLock);
    for (;;) {
        if (FWake.wait_until(lock, NextLocalDay(), [this] { return FWorker.Stopping(); }))
            return;
        lock.unlock();
        RemoveOldDayLogs(FDataDir, FKeepDays, LocalToday());
        lock.lock();
    }
}
