#include "register/HandRegisterStoreUnit.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

#include "common/LocalTimeUnit.h"
#include "admin/LogFileUnit.h"
#include "admin/LogRetentionUnit.h"
#include "register/HandRegisterReadUnit.h"
#include "common/TranslationUnit.h"

namespace {

using namespace std::chrono;

// Rows gather this long before they go to the store together: one commit (one disk flush) per batch.
constexpr milliseconds GatherTime{100};
// A store that refused rows is tried again after this long (at once by Flush).
constexpr seconds RetryTime{10};
// Warnings of rows lost or set aside come at most this often.
constexpr minutes WarningInterval{1};

// The moment was due and is renewed.
bool Due(steady_clock::time_point& lastWarned)
{
    const auto now = steady_clock::now();
    if (lastWarned != steady_clock::time_point{} && now - lastWarned < WarningInterval)
        return false;
    lastWarned = now;
    return true;
}

uint64_t JournalBytes(const THandRegisterEntry& entry)
{
    return THandRegisterJournal::Line(entry).size();
}

// The day of a "yyyy-mm-dd..." text; false when it is none.
bool DayOf(const std::string& time, year_month_day& day)
{
    int y = 0;
    unsigned m = 0, d = 0;
    if (std::sscanf(time.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3)
        return false;
    day = year_month_day(year(y), month(m), std::chrono::day(d));
    return day.ok();
}

// What makes this run's keys differ from every other desk's and run's made in the same microsecond.
std::string KeyTail()
{
    std::random_device random;
    char text[16];
    std::snprintf(text, sizeof text, "%08x", random());
    return text;
}

}  // namespace

THandRegisterStore::THandRegisterStore(std::string connection, std::string journalFileName, std::string desk,
                                       int32_t keepDays, THandRegisterLimits limits)
    : FTable(std::move(connection), TRecordStore::TAccess::ReadWrite, limits.BusyWait)
    , FDesk(std::move(desk))
    , FKeepDays(keepDays)
    , FLimits(limits)
    , FKeyTail(KeyTail())
    , FJournal(journalFileName)
    , FRejects(THandRegisterRejects::FileFor(journalFileName))
{
}

THandRegisterStore::~THandRegisterStore() = default;

bool THandRegisterStore::Stop(milliseconds wait)
{
    return FWorker.Stop(wait);
}

THandRegisterStore::TLeftRows THandRegisterStore::LeaveWaitingRows()
{
    const std::lock_guard lock(FLock);
    // What the store did not take stays for the next start, if the journal holds it; this run is done with it.
    const std::vector<THandRegisterEntry> waiting = std::exchange(FWaiting, {});
    FWaitingBytes = 0;
    FCountedFailed = 0;
    if (waiting.empty())
        return {};
    std::set<std::string> journalKeys;
    for (const THandRegisterEntry& entry : FJournal.Read())
        journalKeys.insert(entry.Key);
    const auto lost =
        static_cast<uint64_t>(std::count_if(waiting.begin(), waiting.end(), [&](const THandRegisterEntry& entry) {
            return !journalKeys.count(entry.Key);
        }));
    if (lost == 0)
        return {waiting.size(), {}};
    std::string reason;
    try {
        FJournal.Replace(waiting);
        return {waiting.size(), {}};
    } catch (const std::runtime_error& error) {
        reason = error.what();
    }
    const std::string problem = Format(
        TrPlural("%1 answered row of the hand register is lost: neither the store nor the journal took it: %2",
                 "%1 answered rows of the hand register are lost: neither the store nor the journal took them: %2",
                 lost),
        lost, reason);
    AddLogEntry(problem);
    return {waiting.size() - lost, problem};
}

void THandRegisterStore::CutStatementsAt(steady_clock::time_point at)
{
    FTable.CutStatementsAt(at);
}

uint64_t THandRegisterStore::WaitingRows() const
{
    const std::lock_guard lock(FLock);
    return FWaiting.size();
}

uint64_t THandRegisterStore::RowsLeftOut() const
{
    const std::lock_guard lock(FLock);
    return FRowsLeftOut;
}

std::string THandRegisterStore::JournalFileFor(const std::string& dataDir)
{
    return dataDir + "HandRegister.journal";
}

void THandRegisterStore::ReadJournal()
{
    const std::lock_guard lock(FLock);
    FWaiting = FJournal.Read();
    FWaitingBytes = 0;
    for (const THandRegisterEntry& entry : FWaiting)
        FWaitingBytes += JournalBytes(entry);
}

void THandRegisterStore::StartThread()
{
    FWorker.Start([this] { RunStoring(); });
}

bool THandRegisterStore::OpenStore()
{
    if (!FTable.Open()) {
        const std::lock_guard lock(FLock);
        FRetryAt = steady_clock::now() + RetryTime;
        return false;
    }
    FStoreOpened = true;
    Flush();
    RemoveOldRows(LocalToday());
    return true;
}

bool THandRegisterStore::Open()
{
    ReadJournal();
    const bool open = OpenStore();
    StartThread();
    return open;
}

void THandRegisterStore::OpenInBackground()
{
    ReadJournal();
    StartThread();
}

std::string THandRegisterStore::OpenError() const
{
    return FTable.OpenError();
}

bool THandRegisterStore::Append(const THandRegisterRow& row)
{
    const auto now = system_clock::now();
    const std::string nowText = LocalTimeText(now);
    THandRegisterEntry entry{{}, row};
    if (entry.Row.Time.empty())
        entry.Row.Time = nowText;
    if (entry.Row.Desk.empty())
        entry.Row.Desk = FDesk;
    entry.Row.RequestId = StoredRequestId(row.RequestId);
    // "yyyy-mm-dd" of the local time: the day whose ceiling counts the row.
    const std::string day = nowText.substr(0, 10);
    std::unique_lock lock(FLock);
    char key[64];
    std::snprintf(key, sizeof key, "%016llx-%s%08llx",
                  static_cast<unsigned long long>(duration_cast<microseconds>(now.time_since_epoch()).count()),
                  FKeyTail.c_str(), static_cast<unsigned long long>(FNextKey++));
    entry.Key = key;
    if (!Admit(entry, day))
        return false;
    bool kept = true;
    uint64_t journalRow = 0;
    try {
        journalRow = FJournal.Append(entry);
    } catch (const std::runtime_error& error) {
        // Still stored with the next batch; only a kill before then would lose it.
        kept = false;
        lock.unlock();
        NoteFailure(error.what(), 1);
        lock.lock();
    }
    FWaiting.push_back(std::move(entry));
    const bool first = FWaiting.size() == 1;
    lock.unlock();
    if (first)
        FWake.notify_all();
    // The answer waits for the disk, sharing the sync with the answers of the same moments.
    if (kept && !FJournal.WaitUntilDurable(journalRow)) {
        kept = false;
        NoteFailure(FJournal.SyncError(), 1);
    }
    return kept;
}

bool THandRegisterStore::Admit(const THandRegisterEntry& entry, const std::string& day)
{
    if (day != FDay) {
        FDay = day;
        FDayRows = 0;
    }
    if (FLimits.MaxRowsPerDay > 0 && FDayRows >= FLimits.MaxRowsPerDay && !entry.Row.Ok) {
        if (FDayRows == FLimits.MaxRowsPerDay)
            AddLogEntry(Format(Tr("the hand register has %1 rows today, its ceiling: until midnight only successful "
                                  "operations are kept"),
                               FDayRows));
        // Counted past the ceiling too, so that the notice above comes once a day.
        ++FDayRows;
        ++FRowsLeftOut;
        return false;
    }
    ++FDayRows;
    const uint64_t bytes = JournalBytes(entry);
    if ((FLimits.MaxWaitingRows > 0 && FWaiting.size() >= FLimits.MaxWaitingRows) ||
        (FLimits.MaxWaitingBytes > 0 && FWaitingBytes + bytes > FLimits.MaxWaitingBytes)) {
        ++FWriteFailures;
        FLastFailure = Format(Tr("%1 rows (%2 bytes) wait for the store, the most the register keeps: further rows "
                                 "are lost until it takes them"),
                              FWaiting.size(), FWaitingBytes);
        if (Due(FLostWarnedAt))
            AddLogEntry(Format(Tr("the hand register cannot be written: %1"), FLastFailure));
        return false;
    }
    FWaitingBytes += bytes;
    return true;
}

void THandRegisterStore::NoteFailure(const std::string& message, uint64_t newlyFailed)
{
    FWriteFailures += newlyFailed;
    const std::lock_guard lock(FLock);
    FLastFailure = message;
    if (FFailing)
        return;
    FFailing = true;
    AddLogEntry(Format(Tr("the hand register cannot be written: %1"), message));
}

THandRegisterStore::TRowByRow THandRegisterStore::InsertRowByRow(const std::vector<THandRegisterEntry>& batch,
                                                                 std::string& failure)
{
    std::vector<std::pair<size_t, std::string>> failed;
    size_t taken = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
        try {
            FTable.Insert({batch[i]});
            taken = i + 1;
        } catch (const THandRegisterTable::TUnreachable& error) {
            failure = error.what();
            break;
        } catch (const std::runtime_error& error) {
            failure = error.what();
            failed.emplace_back(i, error.what());
        }
    }
    // A row refused while a later one was taken is the row's fault; the rows after the last one taken may
    // only have met a store that takes nothing at the moment.
    TRowByRow outcome;
    for (auto& [index, reason] : failed)
        if (index < taken)
            outcome.Refused.emplace_back(index, std::move(reason));
    outcome.Kept = batch.size() - taken;
    return outcome;
}

void THandRegisterStore::SetAside(const THandRegisterEntry& entry, const std::string& reason)
{
    const bool kept = FRejects.Add(entry, reason);
    const std::lock_guard lock(FLock);
    if (!Due(FRefusedWarnedAt))
        return;
    AddLogEntry(kept ? Format(Tr("the record store refused a row of the hand register, set aside in %1: %2"),
                              FRejects.FileName(), reason)
                     : Format(Tr("the record store refused a row of the hand register, lost since %1 is full or "
                                 "cannot be written: %2"),
                              FRejects.FileName(), reason));
}

bool THandRegisterStore::Flush()
{
    const std::unique_lock storing(FStoring, FLimits.BusyWait);
    if (!storing.owns_lock())
        return false;
    std::vector<THandRegisterEntry> batch;
    size_t countedFailed = 0;
    {
        const std::lock_guard lock(FLock);
        if (FWaiting.empty())
            return true;
        batch = FWaiting;
        countedFailed = FCountedFailed;
    }
    std::string failure;
    TRowByRow outcome;
    try {
        FTable.Insert(batch);
    } catch (const THandRegisterTable::TUnreachable& error) {
        failure = error.what();
        outcome.Kept = batch.size();
    } catch (const std::runtime_error&) {
        outcome = InsertRowByRow(batch, failure);
    }
    for (const auto& [index, reason] : outcome.Refused)
        SetAside(batch[index], reason);
    // Each row counted once, however often it is tried.
    uint64_t newlyFailed = 0;
    for (const auto& refused : outcome.Refused)
        newlyFailed += refused.first >= countedFailed;
    for (size_t i = batch.size() - outcome.Kept; i < batch.size(); ++i)
        newlyFailed += i >= countedFailed;
    const bool someTaken = outcome.Kept + outcome.Refused.size() < batch.size();
    bool wasFailing = false;
    std::string journalProblem;
    {
        const std::lock_guard lock(FLock);
        // Only Flush removes rows, so the batch is still the front of what waits; its kept rows stay there.
        const auto done = FWaiting.begin() + static_cast<std::ptrdiff_t>(batch.size() - outcome.Kept);
        for (auto entry = FWaiting.begin(); entry != done; ++entry)
            FWaitingBytes -= JournalBytes(*entry);
        FWaiting.erase(FWaiting.begin(), done);
        FCountedFailed = outcome.Kept;
        if (outcome.Kept > 0)
            FRetryAt = steady_clock::now() + RetryTime;
        wasFailing = FFailing && someTaken;
        if (someTaken)
            FFailing = false;
        if (outcome.Kept < batch.size()) {
            try {
                FJournal.Replace(FWaiting);
            } catch (const std::runtime_error& error) {
                // The journal keeps stored rows too; storing them again later changes nothing.
                journalProblem = error.what();
            }
        }
    }
    FWriteFailures += newlyFailed;
    if (outcome.Kept > 0)
        NoteFailure(failure, 0);
    if (wasFailing)
        AddLogEntry(Tr("the hand register is written again"));
    if (!journalProblem.empty())
        AddLogEntry(journalProblem);
    return outcome.Kept == 0;
}

void THandRegisterStore::RunStoring()
{
    std::unique_lock lock(FLock);
    auto nextRemoval = NextLocalDay();
    // The first round runs even when the stop came first, so that a start stores what the journal held.
    for (;;) {
        const bool due = steady_clock::now() >= FRetryAt;
        if (!FStoreOpened && due) {
            lock.unlock();
            OpenStore();
            lock.lock();
        } else if (FStoreOpened && !FWaiting.empty() && due) {
            lock.unlock();
            Flush();
            lock.lock();
        }
        if (FStoreOpened && system_clock::now() >= nextRemoval) {
            nextRemoval = NextLocalDay();
            lock.unlock();
            RemoveOldRows(LocalToday());
            lock.lock();
        }
        if (FWorker.Stopping())
            break;
        const auto stopping = [this] { return FWorker.Stopping(); };
        if (!FStoreOpened)
            FWake.wait_until(lock, FRetryAt, stopping);
        else if (FWaiting.empty())
            FWake.wait_until(lock, nextRemoval, [this] { return FWorker.Stopping() || !FWaiting.empty(); });
        else
            // Let the rows of the next moments join this batch; after a failure wait for the retry.
            FWake.wait_until(lock, std::max(FRetryAt, steady_clock::now() + GatherTime), stopping);
    }
    if (FStoreOpened) {
        lock.unlock();
        Flush();
        lock.lock();
    }
}

long long THandRegisterStore::RemoveOldRows(year_month_day today)
{
    if (FKeepDays <= 0)
        return 0;
    try {
        year_month_day counted = today;
        year_month_day newest;
        const std::string newestTime = FTable.NewestTime();
        if (DayOf(newestTime, newest) && sys_days(newest) < sys_days(today)) {
            counted = newest;
            if (sys_days(today) - sys_days(newest) > days(FKeepDays))
                AddLogEntry(Format(Tr("today is more than %1 days after the newest row of the hand register (%2): old "
                                      "rows are counted back from that row's day, in case the clock is far ahead"),
                                   FKeepDays, newestTime));
        }
        // A keeping time beyond the calendar's start keeps every row.
        if (sys_days(counted) - sys_days(year{1} / January / 1) <= days(FKeepDays))
            return 0;
        return FTable.RemoveBefore(year_month_day(sys_days(counted) - days(FKeepDays)));
    } catch (const std::runtime_error& error) {
        AddLogEntry(Format(Tr("old rows of the hand register cannot be removed: %1"), error.what()));
        return 0;
    }
}

void THandRegisterStore::VisitPending(const std::function<void(const THandRegisterEntry& entry)>& visit) const
{
    const std::lock_guard lock(FLock);
    for (const THandRegisterEntry& entry : FWaiting)
        visit(entry);
}

template <typename TRead>
bool THandRegisterStore::Read(TRead read)
{
    try {
        read();
        return true;
    } catch (const std::runtime_error& error) {
        AddLogEntry(Format(Tr("the hand register cannot be read: %1"), error.what()));
        return false;
    }
}

// What waits is taken before the table is read: a row stored in between is then in one of them.
bool THandRegisterStore::VisitRows(const THandRegisterQuery& query, const THandRowVisitor& visit)
{
    return Read([&] {
        VisitRegisterRows(
            FTable, [this](const auto& take) { VisitPending(take); }, query, visit);
    });
}

bool THandRegisterStore::VisitTagsOut(const THandRegisterQuery& query, const TTagOutVisitor& visit)
{
    return Read([&] {
        VisitRegisterTagsOut(
            FTable, [this](const auto& take) { VisitPending(take); }, query, visit);
    });
}

uint64_t THandRegisterStore::WriteFailures() const
{
    return FWriteFailures;
}

std::string THandRegisterStore::LastWriteFailure() const
{
    const std::lock_guard lock(FLock);
    return FLastFailure;
}
