#include "doorlock/DoorlockRecordManagerUnit.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <exception>
#include <utility>

#include "admin/LogFileUnit.h"

TDoorlockRecordManager* DoorlockRecordManager = nullptr;

namespace {

void RegisterBuiltInBackend()
{
    static std::once_flag registered;
    std::call_once(registered, [] { soci::register_factory_sqlite3(); });
}

}  // namespace

TDoorlockRecordManager::TDoorlockRecordManager(std::string connection)
    : FConnection(std::move(connection)), FSession(std::make_unique<soci::session>())
{
    RegisterBuiltInBackend();
}

TDoorlockRecordManager::~TDoorlockRecordManager() = default;

std::string TDoorlockRecordManager::ConnectionFor(const std::string& configured, const std::string& dataDir)
{
    if (!configured.empty())
        return configured;
    std::string path = dataDir;
    if (!path.empty() && path.back() != '/')
        path += '/';
    // Quoted so that a data directory with blanks works; a busy database is waited for up to 3 s.
    return "sqlite3://db=\"" + path + "Client.db\" timeout=3";
}

bool TDoorlockRecordManager::Open()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return OpenLocked();
}

bool TDoorlockRecordManager::OpenLocked()
{
    if (FOpen)
        return true;
    try {
        FSession->open(FConnection);
        if (FSession->get_backend_name() == "sqlite3") {
            // Every commit is flushed to disk once, through the write-ahead log.
            *FSession << "pragma journal_mode=WAL";
            *FSession << "pragma synchronous=FULL";
        }
        CreateMissingTables();
        FOpen = true;
        FOpenError.clear();
    } catch (const std::exception& error) {
        FSession->close();
        FOpenError = error.what();
        AddLogEntry(FOpenError);
    }
    return FOpen;
}

std::string TDoorlockRecordManager::OpenError() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FOpenError;
}

void TDoorlockRecordManager::CreateMissingTables()
{
    // Date-times are stored as their day number, so a stamp reads back to exactly what the card got.
    *FSession << "create table if not exists T_Room(RoomNo varchar(255), LastCheckInTime double precision)";
    *FSession << "create index if not exists IX_Room_RoomNo on T_Room(RoomNo)";
    *FSession << "create table if not exists T_IssueCardRecord(RegisterId varchar(255), CardNo varchar(32),"
                 " RoomNo varchar(255), CardType integer, LastCheckInTime double precision,"
                 " CheckInTime double precision, CheckOutTime double precision, IsCopy integer,"
                 " GuestName varchar(255), OpratingTime double precision)";
}

// Inside a batch each operation runs in a savepoint, so its failure undoes only its own change.
template <typename Operation>
void TDoorlockRecordManager::RunGuarded(Operation&& operation)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (!OpenLocked())
        return;
    const bool inBatch = FInBatch;
    try {
        if (inBatch)
            *FSession << "savepoint store_operation";
        operation();
        if (inBatch)
            *FSession << "release savepoint store_operation";
    } catch (const std::exception& error) {
        if (inBatch) {
            try {
                *FSession << "rollback to savepoint store_operation";
                *FSession << "release savepoint store_operation";
            } catch (const std::exception&) {
                // The batch's commit reports what is left of the transaction.
            }
        }
        AddLogEntry(error.what());
    }
}

double TDoorlockRecordManager::GetLastCheckInTime(const std::string& roomCode)
{
    double stamp = 0;
    RunGuarded([&] {
        double stored = 0;
        soci::indicator indicator = soci::i_null;
        *FSession << "select LastCheckInTime from T_Room where RoomNo=:RoomNo", soci::into(stored, indicator),
            soci::use(roomCode, "RoomNo");
        if (FSession->got_data() && indicator == soci::i_ok)
            stamp = stored;
    });
    return stamp;
}

void TDoorlockRecordManager::SetLastCheckInTime(const std::string& roomCode, double stamp)
{
    RunGuarded([&] {
        long long changedRows = 0;
        {
            soci::statement update =
                (FSession->prepare << "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo",
                 soci::use(stamp, "LastCheckInTime"), soci::use(roomCode, "RoomNo"));
            update.execute(true);
            changedRows = update.get_affected_rows();
        }
        if (changedRows == 0)
            AddRoom(roomCode, stamp);
    });
}

void TDoorlockRecordManager::AddRoom(const std::string& roomCode, double stamp)
{
    RunGuarded([&] {
        *FSession << "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)",
            soci::use(roomCode, "RoomNo"), soci::use(stamp, "LastCheckInTime");
        AddLogEntry("新建房间" + roomCode);
    });
}

void TDoorlockRecordManager::AddIssueCardRecord(const TIssueCardRecord& record)
{
    RunGuarded([&] {
        const int isCopy = record.IsCopy ? 1 : 0;
        *FSession << "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime,"
                     " CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)"
                     " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, :CheckInTime,"
                     " :CheckOutTime, :IsCopy, :GuestName, :OpratingTime)",
            soci::use(record.RegisterId, "RegisterId"), soci::use(record.CardNo, "CardNo"),
            soci::use(record.RoomNo, "RoomNo"), soci::use(record.CardType, "CardType"),
            soci::use(record.LastCheckInTime, "LastCheckInTime"), soci::use(record.CheckInTime, "CheckInTime"),
            soci::use(record.CheckOutTime, "CheckOutTime"), soci::use(isCopy, "IsCopy"),
            soci::use(record.GuestName, "GuestName"), soci::use(record.OpratingTime, "OpratingTime");
    });
}

TDoorlockRecordManager::TBatch::TBatch(TDoorlockRecordManager& manager) : FManager(manager), FLock(manager.FLock)
{
    // A closed database is left to the operations, each of which tries to open it and logs alone.
    if (FManager.FInBatch || !FManager.FOpen)
        return;
    try {
        FManager.FSession->begin();
        FBegun = true;
        FManager.FInBatch = true;
    } catch (const std::exception& error) {
        AddLogEntry(error.what());
    }
}

TDoorlockRecordManager::TBatch::~TBatch()
{
    if (!FBegun)
        return;
    FManager.FInBatch = false;
    try {
        FManager.FSession->commit();
    } catch (const std::exception& error) {
        AddLogEntry(error.what());
        try {
            FManager.FSession->rollback();
        } catch (const std::exception&) {
            // Nothing more to undo: the failed commit already ended the transaction.
        }
    }
}
