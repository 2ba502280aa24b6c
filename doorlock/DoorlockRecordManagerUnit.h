#pragma once
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "doorlock/IssueCardRecordUnit.h"
#include "interface/RecordStoreUnit.h"

// The door-lock record store: each room's check-in stamp (T_Room) and one row per card issue
// (T_IssueCardRecord). Thread-safe: each operation runs whole under the store's lock. No operation
// reports failure: each logs the database's message and returns, and one that finds the database
// closed (never opened, or its connection lost) first tries to open it again. Several programs may
// share one database (several front desks on one PostgreSQL server).
class TDoorlockRecordManager {
public:
    // connection: as ConnectRecordSession. Opens nothing.
    explicit TDoorlockRecordManager(std::string connection);
    ~TDoorlockRecordManager();
    TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
    TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

    // The SQLite file Client.db in dataDir when configured is empty, else configured.
    static std::string ConnectionFor(const std::string& configured, const std::string& dataDir)
    {
        return TRecordStore::ConnectionFor(configured, dataDir);
    }

    // Opens the database and creates missing tables (T_Room with a unique room code); true when open.
    // A failure is logged, without the password of the connection text.
    bool Open();
    // The database's message of the last failed open, without passwords; empty once open.
    std::string OpenError() const;
    // The room's stored stamp; 0 when the room has no row, no stamp, or the lookup fails. A stamp that
    // another program stored as a date-time text counts as that date-time; any other text is a failure.
    double GetLastCheckInTime(const std::string& roomCode);
    // Stores the stamp on every row of the room, entering the room when it has none; a room that another
    // program enters meanwhile gets the stamp instead of a second row.
    void SetLastCheckInTime(const std::string& roomCode, double stamp);
    // Enters a row for the room, unless a unique room code finds it already there, and then logs
    // "新建房间" with the room code.
    void AddRoom(const std::string& roomCode, double stamp);
    // Enters one issue row; the store never reads these rows back.
    void AddIssueCardRecord(const TIssueCardRecord& record);

    // Holds the store for the calling thread and commits the operations it makes meanwhile as one
    // transaction (one disk flush); each operation still fails alone, without undoing the others.
    // A lost connection ends the transaction, losing what it held; the operations after it reconnect.
    class TBatch {
    public:
        explicit TBatch(TDoorlockRecordManager& manager);
        ~TBatch();
        TBatch(const TBatch&) = delete;
        TBatch& operator=(const TBatch&) = delete;

    private:
        TDoorlockRecordManager& FManager;
        std::unique_lock<TRecursiveTimedMutex> FLock;
        bool FBegun = false;
    };

private:
    template <typename Operation>
    void RunGuarded(Operation&& operation);
    static void CreateMissingTables(TRecordSession& session);
    // Logs the error without secrets; a lost connection is closed so that the next operation reopens it.
    void HandleFailure(const std::exception& error);
    long long UpdateStamp(const std::string& roomCode, double stamp);
    // True when it entered the room (and logged it).
    bool EnterRoom(const std::string& roomCode, double stamp);

    TRecordStore FStore;
    bool FInBatch = false;
};

// Process-wide; created at start-up (see StartDoorlockRecordManager), null before.
extern TDoorlockRecordManager* DoorlockRecordManager;
