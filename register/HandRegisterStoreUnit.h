#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/TimedMutexUnit.h"
#include "common/WorkerThreadUnit.h"
#include "register/HandRegisterJournalUnit.h"
#include "register/HandRegisterRejectsUnit.h"
#include "register/HandRegisterTableUnit.h"
#include "register/HandRegisterUnit.h"

// The ceilings of what the register holds (0: none), and how long a caller waits for a store busy elsewhere.
struct THandRegisterLimits {
    // Rows waiting for the store (in memory and in the journal), in number and in journal bytes; a row
    // beyond either is lost, counted in WriteFailures and warned at most once a minute.
    uint64_t MaxWaitingRows = 0;
    uint64_t MaxWaitingBytes = 0;
    // Rows appended in one local day; beyond it only the rows of successful operations are kept, the
    // others are counted in RowsLeftOut.
    uint64_t MaxRowsPerDay = 0;
    // A reader (or the thread) finding the store busy with a statement that has not ended (a database that
    // stopped answering) gives up after this long.
    std::chrono::milliseconds BusyWait{2000};
};

// The register the program keeps: Append writes the row to a journal file in the data directory (one write
// and its sync to the disk, no wait for the database) and a thread of its own moves the journal's rows into
// the record store, a batch per transaction, a moment later. A row therefore survives a kill of the process
// and a power cut; the next start stores what the journal still holds. Rows that the store refuses stay in the journal
// and are tried again; each is counted once in WriteFailures and the failure is logged once until the store takes rows
// again. A batch the store refuses is tried row by row: a row refused while a later one is taken is set aside in the
// rejects file (THandRegisterRejects), counted and warned at most once a minute, and the rows after it go on. Removes
// old rows at start and daily. Thread-safe.
class THandRegisterStore : public THandRegister {
public:
    // connection: as TRecordStore; journalFileName: the journal (JournalFileFor); desk: the host name
    // written on rows that carry none; keepDays: rows made more than this many days before the newest stored
    // row's day (or today, when earlier) are removed, except the issue of a tag still out; 0 keeps every row.
    THandRegisterStore(std::string connection, std::string journalFileName, std::string desk, int32_t keepDays,
                       THandRegisterLimits limits = {});
    // Stops the thread, which first stores what waits if the store takes it, however long that takes.
    ~THandRegisterStore() override;
    THandRegisterStore(const THandRegisterStore&) = delete;
    THandRegisterStore& operator=(const THandRegisterStore&) = delete;

    // The journal of the data directory dataDir (ending with '/').
    static std::string JournalFileFor(const std::string& dataDir);

    // Opens the store (creating or upgrading the table), stores the rows a previous run left in the
    // journal, removes old rows, and starts the thread. False (logged, OpenError) when the store does not
    // open; rows are then kept in the journal and stored once it opens.
    bool Open();
    // The same in the thread, so that the caller never waits for the database: the rows wait in the journal
    // meanwhile, and a store that does not open is tried again every few seconds.
    void OpenInBackground();
    std::string OpenError() const;
    // Asks the thread to store what waits and end, and waits for that at most wait. False when the thread is
    // still inside the database (one that stopped answering): the object must then be left undestroyed.
    bool Stop(std::chrono::milliseconds wait);
    // Every statement on the store, of a reader or of the thread, under way or to come, ends by at, until a
    // later call moves it: what a stop calls, so that neither a read nor the thread waiting for a database that
    // stopped answering holds it longer.
    void CutStatementsAt(std::chrono::steady_clock::time_point at);
    // Rows appended and not yet stored: what the journal keeps for the next start.
    uint64_t WaitingRows() const;
    // The rows the day's ceiling left out.
    uint64_t RowsLeftOut() const override;

    bool Append(const THandRegisterRow& row) override;
    // Both include the rows appended and not yet stored, without waiting for their storing.
    bool VisitRows(const THandRegisterQuery& query, const THandRowVisitor& visit) override;
    bool VisitTagsOut(const THandRegisterQuery& query, const TTagOutVisitor& visit) override;
    uint64_t WriteFailures() const override;
    std::string LastWriteFailure() const override;

    // What LeaveWaitingRows left: the rows the journal keeps for the next start, and the warning (logged) that
    // says how many rows neither the store nor the journal took ("" when none was lost).
    struct TLeftRows {
        uint64_t InJournal = 0;
        std::string Lost;
    };
    // After a Stop that ended the thread: makes the journal hold every row the store did not take. Append must
    // not be called afterwards.
    TLeftRows LeaveWaitingRows();
    // Stores every row appended so far; true when none waits any more (each stored or set aside).
    bool Flush();
    // What the daily removal does for the day today, counting back from the newest stored row's day when that
    // is earlier (a clock far ahead removes nothing for it, warned); returns how many rows went.
    long long RemoveOldRows(std::chrono::year_month_day today);

private:
    // Visits the rows appended and perhaps not yet stored, under the lock.
    void VisitPending(const std::function<void(const THandRegisterEntry& entry)>& visit) const;
    // Runs read, logging its failure.
    template <typename TRead>
    bool Read(TRead read);
    // Of one batch tried row by row: the rows refused while a later row was taken, each with its reason, and
    // how many rows at its end failed after the last one taken (kept waiting).
    struct TRowByRow {
        std::vector<std::pair<size_t, std::string>> Refused;
        size_t Kept = 0;
    };

    void ReadJournal();
    void StartThread();
    // Opens the table, stores what the journal held and removes old rows; false when the store does not open.
    bool OpenStore();
    void RunStoring();
    TRowByRow InsertRowByRow(const std::vector<THandRegisterEntry>& batch, std::string& failure);
    void SetAside(const THandRegisterEntry& entry, const std::string& reason);
    // False (counted, warned) when a ceiling leaves the row out; call with FLock held.
    bool Admit(const THandRegisterEntry& entry, const std::string& day);
    void NoteFailure(const std::string& message, uint64_t newlyFailed);

    THandRegisterTable FTable;
    const std::string FDesk;
    const int32_t FKeepDays;
    const THandRegisterLimits FLimits;
    const std::string FKeyTail;
    std::atomic<bool> FStoreOpened{false};

    // FLock guards the journal, what waits and the counts; FStoring serialises the moves into the store.
    mutable std::mutex FLock;
    TTimedMutex FStoring;
    std::condition_variable FWake;
    THandRegisterJournal FJournal;
    THandRegisterRejects FRejects;
    std::vector<THandRegisterEntry> FWaiting;
    uint64_t FWaitingBytes = 0;
    std::string FDay;
    uint64_t FDayRows = 0;
    uint64_t FRowsLeftOut = 0;
    std::chrono::steady_clock::time_point FLostWarnedAt{};
    std::chrono::steady_clock::time_point FRefusedWarnedAt{};
    // Of FWaiting's first rows, how many were counted as failed already.
    size_t FCountedFailed = 0;
    uint64_t FNextKey = 0;
    bool FFailing = false;
    std::string FLastFailure;
    std::atomic<uint64_t> FWriteFailures{0};
    std::chrono::steady_clock::time_point FRetryAt{};
    TWorkerThread FWorker{FLock, FWake};
};
