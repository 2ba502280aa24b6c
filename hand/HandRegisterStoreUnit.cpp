#include "hand/HandRegisterStoreUnit.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>
#include <utility>

#include "common/LocalTimeUnit.h"
#include "admin/LogFileUnit.h"
#include "admin/LogRetentionUnit.h"
#include "hand/HandRegisterReadUnit.h"
#include "common/TranslationUnit.h"

namespace {

using namespace std::chrono;

// Rows gather this long before they go to the store together: one commit (one disk flush) per batch.
constexpr milliseconds GatherTime{100};
// A store that refused rows is tried again after this long (at once by Flush).
constexpr seconds RetryTime{10};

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
                                       int32_t keepDays)
    : FTable(std::move(connection))
    , FDesk(std::move(desk))
    , FKeepDays(keepDays)
    , FKeyTail(KeyTail())
    , FJournal(std::move(journalFileName))
{
}

THandRegisterStore::~THandRegisterStore()
{
    Stop();
}

std::string THandRegisterStore::Stop()
{
    {
        const std::lock_guard lock(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
    if (FTable.Open())
        Flush();
    const std::lock_guard lock(FLock);
    // What the store did not take stays for the next start, if the journal holds it; this run is done with it.
    const std::vector<THandRegisterEntry> waiting = std::exchange(FWaiting, {});
    FCountedFailed = 0;
    if (waiting.empty())
        return {};
    std::set<std::string> journalKeys;
    for (const THandRegisterEntry& entry : FJournal.Read())
        journalKeys.insert(entry.Key);
    const auto lost = std::count_if(waiting.begin(), waiting.end(),
                                    [&](const THandRegisterEntry& entry) { return !journalKeys.count(entry.Key); });
    if (lost == 0)
        return {};
    std::string reason;
    try {
        FJournal.Replace(waiting);
        return {};
    } catch (const std::runtime_error& error) {
        reason = error.what();
    }
    const std::string problem = Format(
        TrPlural("%1 answered row of the hand register is lost: neither the store nor the journal took it: %2",
                 "%1 answered rows of the hand register are lost: neither the store nor the journal took them: %2",
                 static_cast<uint64_t>(lost)),
        lost, reason);
    AddLogEntry(problem);
    return problem;
}

std::string THandRegisterStore::JournalFileFor(const std::string& dataDir)
{
    return dataDir + "HandRegister.journal";
}

std::string THandRegisterStore::LocalDeskName()
{
    // The zeroed extra byte ends the name even where gethostname cuts it off without a terminator.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

bool THandRegisterStore::Open()
{
    {
        const std::lock_guard lock(FLock);
        FWaiting = FJournal.Read();
    }
    const bool open = FTable.Open();
    if (open) {
        // Stored before the removal so that an erase still waiting in the journal counts when the
        // removal decides which tags are out.
        Flush();
        if (FKeepDays > 0)
            RemoveOldRows(LocalToday());
    }
    // Started even when the store did not open, since each later Flush tries to open it again; a
    // second Open starts no second thread.
    if (!FThread.joinable())
        FThread = std::thread([this] { RunStoring(); });
    return open;
}

std::string THandRegisterStore::OpenError() const
{
    return FTable.OpenError();
}

bool THandRegisterStore::Append(const THandRegisterRow& row)
{
    const auto now = system_clock::now();
    THandRegisterEntry entry{{}, row};
    if (entry.Row.Time.empty())
        entry.Row.Time = LocalTimeText(now);
    if (entry.Row.Desk.empty())
        entry.Row.Desk = FDesk;
    std::unique_lock lock(FLock);
    char key[64];
    std::snprintf(key, sizeof key, "%016llx-%s%08llx",
                  static_cast<unsigned long long>(duration_cast<microseconds>(now.time_since_epoch()).count()),
                  FKeyTail.c_str(), static_cast<unsigned long long>(FNextKey++));
    entry.Key = key;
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

// Must be called without FLock. The count and last message change on each call, but the log entry
// is written only on the first failure until Flush succeeds.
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

bool THandRegisterStore::Flush()
{
    // Two overlapping calls would copy the same rows, and the second would then erase rows it had
    // not stored.
    const std::lock_guard storing(FStoring);
    std::vector<THandRegisterEntry> batch;
    size_t countedFailed = 0;
    {
        const std::lock_guard lock(FLock);
        if (FWaiting.empty())
            return true;
        // A copy, so the rows stay queued until the store has committed them and Append can go on
        // meanwhile.
        batch = FWaiting;
        countedFailed = FCountedFailed;
    }
    try {
        FTable.Insert(batch);
    } catch (const std::runtime_error& error) {
        {
            const std::lock_guard lock(FLock);
            // Counts each row once: if 3 rows fail and 2 more join before the next failure, that
            // one adds 5 - 3 = 2.
            FCountedFailed = batch.size();
            FRetryAt = steady_clock::now() + RetryTime;
        }
        NoteFailure(error.what(), batch.size() - countedFailed);
        return false;
    }
    bool wasFailing = false;
    std::string journalProblem;
    {
        const std::lock_guard lock(FLock);
        // Only Flush removes rows, so the batch is still the front of what waits.
        FWaiting.erase(FWaiting.begin(), FWaiting.begin() + static_cast<std::ptrdiff_t>(batch.size()));
        FCountedFailed = 0;
        wasFailing = FFailing;
        FFailing = false;
        try {
            // Rewritten under the same lock as the erase, so a row appended meanwhile cannot be
            // missing from the new file.
            FJournal.Replace(FWaiting);
        } catch (const std::runtime_error& error) {
            // The journal keeps stored rows too; storing them again later changes nothing.
            journalProblem = error.what();
        }
    }
    if (wasFailing)
        AddLogEntry(Tr("the hand register is written again"));
    if (!journalProblem.empty())
        AddLogEntry(journalProblem);
    return true;
}

void THandRegisterStore::RunStoring()
{
    std::unique_lock lock(FLock);
    auto nextRemoval = NextLocalDay();
    for (;;) {
        // With an empty queue the thread sleeps until a row, a stop or the next day. Otherwise
        // only a stop ends the wait early, so new rows do not cut the gathering short.
        if (FWaiting.empty())
            FWake.wait_until(lock, nextRemoval, [this] { return FStopping || !FWaiting.empty(); });
        else
            // Let the rows of the next moments join this batch; after a failure wait for the retry.
            FWake.wait_until(lock, std::max(FRetryAt, steady_clock::now() + GatherTime), [this] { return FStopping; });
        if (FStopping)
            return;
        // Checked again because a Flush from another thread may have emptied the queue or moved
        // the retry time during the wait.
        if (!FWaiting.empty() && steady_clock::now() >= FRetryAt) {
            lock.unlock();
            Flush();
            lock.lock();
        }
        if (system_clock::now() >= nextRemoval) {
            // Moved on before the removal, so a failed one is not repeated until the next day.
            nextRemoval = NextLocalDay();
            lock.unlock();
            RemoveOldRows(LocalToday());
            lock.lock();
        }
    }
}

long long THandRegisterStore::RemoveOldRows(year_month_day today)
{
    if (FKeepDays <= 0)
        return 0;
    try {
        // sys_days carries the subtraction over month ends: 30 days before 2024-03-10 is
        // 2024-02-09, the first day kept.
        return FTable.RemoveBefore(year_month_day(sys_days(today) - days(FKeepDays)));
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
    // Returns a copy made under the lock; the text stays after the store recovers.
    const std::lock_guard lock(FLock);
    return FLastFailure;
}
