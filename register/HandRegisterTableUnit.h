#pragma once
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "register/HandRegisterUnit.h"
#include "interface/RecordStoreUnit.h"

// A register row with the key that makes storing it twice store it once.
struct THandRegisterEntry {
    // Unique over every desk; in the order the rows were made ("<microseconds since 1970, 16 hex>-<desk's>").
    std::string Key;
    THandRegisterRow Row;
};

// The register's table T_HandRegister in the record store: what the register writes and what the command
// line reads. Each method opens the store when it is closed and throws std::runtime_error with the
// database's message (without passwords) when it fails. Thread-safe.
class THandRegisterTable {
public:
    // What the methods throw when the store is not open or the connection was lost: nothing was stored, and
    // trying more rows now would only wait again.
    class TUnreachable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // connection, access: as TRecordStore; busyWait: how long a method waits for a statement of another
    // thread to end before it throws TUnreachable.
    explicit THandRegisterTable(std::string connection, TRecordStore::TAccess access = TRecordStore::TAccess::ReadWrite,
                                std::chrono::milliseconds busyWait = std::chrono::seconds(5));

    // Opens the store, creating the table and its indexes when missing; false (logged) when it cannot.
    bool Open();
    std::string OpenError() const;

    // Stores the entries in one transaction; an entry whose key is already stored is left as it is.
    void Insert(const std::vector<THandRegisterEntry>& entries);
    // The stored rows of query in key order, each to visit as the statement fetches it.
    void VisitRows(const THandRegisterQuery& query, const THandRowVisitor& visit);
    // The stored tags out of query in the order of their issues' keys, as VisitRows.
    void VisitTagsOut(const THandRegisterQuery& query, const TTagOutVisitor& visit);
    // Those of keys that are stored.
    std::set<std::string> StoredKeys(const std::vector<std::string>& keys);
    // The time of the newest row made, "" when there is none.
    std::string NewestTime();
    // Removes the rows made before the day firstKept, except each tag-out's issue; returns how many went.
    long long RemoveBefore(std::chrono::year_month_day firstKept);
    // Every statement, the one under way and those to come, ends by at, until a later call moves it
    // (TRecordStore::CutStatementsAt).
    void CutStatementsAt(std::chrono::steady_clock::time_point at);

private:
    static void CreateMissingTable(TRecordSession& session);
    // Gives a table of an earlier version the column StoreSequence: the order in which rows were stored.
    static void AddMissingSequence(TRecordSession& session);
    static bool HasSequence(TRecordSession& session);
    // The column whose order decides a tag's last operation: StoreSequence, or on a table of the earlier
    // version read without upgrading it, RowKey. Inside Run.
    const std::string& Order(TRecordSession& session);
    // Runs operation on the open store under its statement deadline (TRecordStore::Bounded), with the store's lock.
    template <typename Operation>
    void Run(Operation&& operation);

    TRecordStore FStore;
    const TRecordStore::TAccess FAccess;
    const std::chrono::milliseconds FBusyWait;
    // Order(), once found; "" after the connection was lost, as a server may have upgraded the table meanwhile.
    std::string FOrder;
};
