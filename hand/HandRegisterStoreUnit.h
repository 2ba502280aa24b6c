#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hand/HandRegisterJournalUnit.h"
#include "hand/HandRegisterTableUnit.h"
#include "hand/HandRegisterUnit.h"

// The register the program keeps: Append writes the row to a journal file in the data directory (one write
// and its sync to the disk, no wait for the database) and a thread of its own moves the journal's rows into
// the record store, a batch per transaction, a moment later. A row therefore survives a kill of the process
// and a power cut; the next start stores what the journal still holds. Rows that the store refuses stay in the journal
// and are tried again; each is counted once in WriteFailures and the failure is logged once until the store takes rows
// again. Removes old rows at start and daily. Thread-safe.
class THandRegisterStore : public THandRegister {
public:
    // connection: as TRecordStore; journalFileName: the journal (JournalFileFor); desk: the host name
    // written on rows that carry none; keepDays: rows made more than this many days before today are
    // removed, except the issue of a tag still out; 0 keeps every row.
    THandRegisterStore(std::string connection, std::string journalFileName, std::string desk, int32_t keepDays);
    // As Stop; a warning it gives is only logged.
    ~THandRegisterStore() override;
    THandRegisterStore(const THandRegisterStore&) = delete;
    THandRegisterStore& operator=(const THandRegisterStore&) = delete;

    // The journal of the data directory dataDir (ending with '/').
    static std::string JournalFileFor(const std::string& dataDir);
    // This machine's host name.
    static std::string LocalDeskName();

    // Opens the store (creating or upgrading the table), stores the rows a previous run left in the
    // journal, removes old rows, and starts the thread. False (logged, OpenError) when the store does not
    // open; rows are then kept in the journal and stored once it opens.
    bool Open();
    std::string OpenError() const;

    bool Append(const THandRegisterRow& row) override;
    // Both include the rows appended and not yet stored, without waiting for their storing.
    bool VisitRows(const THandRegisterQuery& query, const THandRowVisitor& visit) override;
    bool VisitTagsOut(const THandRegisterQuery& query, const TTagOutVisitor& visit) override;
    uint64_t WriteFailures() const override;
    std::string LastWriteFailure() const override;

    // Stops the thread and stores every row appended so far, if the store takes them; the others stay in the
    // journal for the next start. Returns, and logs, the warning that says how many rows neither took; "" when
    // none was lost. Append must not be called afterwards.
    std::string Stop();
    // Stores every row appended so far; true when the store holds them all.
    bool Flush();
    // What the daily removal does for the day today; returns how many rows went.
    long long RemoveOldRows(std::chrono::year_month_day today);

private:
    // Visits the rows appended and perhaps not yet stored, under the lock.
    void VisitPending(const std::function<void(const THandRegisterEntry& entry)>& visit) const;
    // Runs read, logging its failure.
    template <typename TRead>
    bool Read(TRead read);
    void RunStoring();
    void NoteFailure(const std::string& message, uint64_t newlyFailed);

    THandRegisterTable FTable;
    const std::string FDesk;
    const int32_t FKeepDays;
    const std::string FKeyTail;

    // FLock guards the journal and what waits; FStoring serialises the moves into the store.
    mutable std::mutex FLock;
    std::mutex FStoring;
    std::condition_variable FWake;
    THandRegisterJournal FJournal;
    std::vector<THandRegisterEntry> FWaiting;
    // Of FWaiting's first rows, how many were counted as failed already.
    size_t FCountedFailed = 0;
    uint64_t FNextKey = 0;
    bool FFailing = false;
    std::string FLastFailure;
    std::atomic<uint64_t> FWriteFailures{0};
    std::chrono::steady_clock::time_point FRetryAt{};
    bool FStopping = false;
    std::thread FThread;
};
