#include "doorlock/DoorlockRecordManagerUnit.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "admin/LogFileUnit.h"
#include "common/PasswordMaskUnit.h"
#include "doorlock/DateTimeUnit.h"

TDoorlockRecordManager* DoorlockRecordManager = nullptr;

namespace {

void RegisterBuiltInBackend()
{
    static std::once_flag registered;
    std::call_once(registered, [] { soci::register_factory_sqlite3(); });
}

// Several programs opening a new SQLite database at once all want to change it; SQLite refuses some of
// them at once, without waiting, so that no two wait for each other. They try again for up to 3 s.
template <typename Preparation>
void RetryWhileBusy(Preparation&& prepare)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        try {
            prepare();
            return;
        } catch (const soci::sqlite3_soci_error& error) {
            if (error.result() != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool IsPostgres(const soci::session& session)
{
    return session.get_backend_name() == "postgresql";
}

// A stamp as stored: its number, unless another program stored a text, which must then be a
// date-time; empty text counts as no stamp.
double StampFromStored(double number, const std::string& text, const std::string& roomCode)
{
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return 0;
    char* end = nullptr;
    std::strtod(text.c_str() + begin, &end);
    if (end != text.c_str() + begin && text.find_first_not_of(' ', end - text.c_str()) == std::string::npos)
        return number;
    try {
        return DateTimeFromText(text);
    } catch (const EConvertError&) {
        throw std::runtime_error("房间" + roomCode + "的LastCheckInTime不是日期时间: " + text);
    }
}

}  // namespace

TDoorlockRecordManager::TDoorlockRecordManager(std::string connection)
    : FConnection(std::move(connection))
    , FSession(std::make_unique<soci::session>())
{
    RegisterBuiltInBackend();
}

TDoorlockRecordManager::~TDoorlockRecordManager() = default;

std::string TDoorlockRecordManager::ConnectionFor(const std::string& configured, const std::string& dataDir)
{
    if (!configured.empty())
        return configured;
    // Quoted so that a data directory with blanks works; a busy database is waited for up to 3 s.
    return "sqlite3://db=\"" + LocalFileName(dataDir) + "\" timeout=3";
}

std::string TDoorlockRecordManager::LocalFileName(const std::string& dataDir)
{
    std::string path = dataDir;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + "Client.db";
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
            RetryWhileBusy([this] {
                // Every commit is flushed to disk once, through the write-ahead log.
                *FSession << "pragma journal_mode=WAL";
                *FSession << "pragma synchronous=FULL";
                CreateMissingTables();
            });
        } else {
            if (IsPostgres(*FSession))
                // The server's notices ("already exists, skipping") would go to standard error.
                *FSession << "set client_min_messages to warning";
            CreateMissingTables();
        }
        FOpen = true;
        FOpenError.clear();
    } catch (const std::exception& error) {
        FSession->close();
        FOpenError = WithoutPasswords(error.what(), FConnection);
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
    soci::transaction creation(*FSession);
    if (IsPostgres(*FSession))
        // Two programs creating the same table at once collide in the server's catalogue; this lock
        // makes the second wait and then find the tables there.
        *FSession << "select pg_advisory_xact_lock(720011)";
    // Date-times are stored as their day number, so a stamp reads back to exactly what the card got.
    // A store made by an earlier version may lack the unique room code and hold duplicate rooms.
    // The room code's column is named RoomNo in both tables, as in the stores already in use.
    *FSession << "create table if not exists T_Room(RoomNo varchar(255), LastCheckInTime double precision,"
                 " constraint UQ_Room_RoomNo unique (RoomNo))";
    *FSession << "create table if not exists T_IssueCardRecord(RegisterId varchar(255), CardNo varchar(32),"
                 " RoomNo varchar(255), CardType integer, LastCheckInTime double precision,"
                 " CheckInTime double precision, CheckOutTime double precision, IsCopy integer,"
                 " GuestName varchar(255), OpratingTime double precision)";
    creation.commit();
}

void TDoorlockRecordManager::HandleFailure(const std::exception& error)
{
    AddLogEntry(WithoutPasswords(error.what(), FConnection));
    if (!FSession->is_connected()) {
        FSession->close();
        FOpen = false;
        // The batch's transaction went with the connection; the rest of the batch runs on its own.
        FInBatch = false;
    }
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
        HandleFailure(error);
    }
}

double TDoorlockRecordManager::GetLastCheckInTime(const std::string& roomCode)
{
    double stamp = 0;
    RunGuarded([&] {
        double stored = 0;
        std::string storedText;
        soci::indicator indicator = soci::i_null;
        soci::indicator textIndicator = soci::i_null;
        *FSession << "select LastCheckInTime, cast(LastCheckInTime as varchar(64)) from T_Room where RoomNo=:RoomNo",
            soci::into(stored, indicator), soci::into(storedText, textIndicator), soci::use(roomCode, "RoomNo");
        if (FSession->got_data() && indicator == soci::i_ok)
            stamp = StampFromStored(stored, storedText, roomCode);
    });
    return stamp;
}

void TDoorlockRecordManager::SetLastCheckInTime(const std::string& roomCode, double stamp)
{
    RunGuarded([&] {
        // A desk that entered the room between this update and the insert leaves it to the second update.
        if (UpdateStamp(roomCode, stamp) == 0 && !EnterRoom(roomCode, stamp))
            UpdateStamp(roomCode, stamp);
    });
}

long long TDoorlockRecordManager::UpdateStamp(const std::string& roomCode, double stamp)
{
    soci::statement update =
        (FSession->prepare << "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo",
         soci::use(stamp, "LastCheckInTime"), soci::use(roomCode, "RoomNo"));
    update.execute(true);
    return update.get_affected_rows();
}

void TDoorlockRecordManager::AddRoom(const std::string& roomCode, double stamp)
{
    RunGuarded([&] { EnterRoom(roomCode, stamp); });
}

bool TDoorlockRecordManager::EnterRoom(const std::string& roomCode, double stamp)
{
    // Atomic on both engines: the unique room code makes a concurrent second insert do nothing.
    soci::statement insert = (FSession->prepare << "insert into T_Room(RoomNo, LastCheckInTime)"
                                                   " Values(:RoomNo, :LastCheckInTime) on conflict do nothing",
                              soci::use(roomCode, "RoomNo"), soci::use(stamp, "LastCheckInTime"));
    insert.execute(true);
    if (insert.get_affected_rows() == 0)
        return false;
    AddLogEntry("新建房间" + roomCode);
    return true;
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
            soci::use(record.RoomCode, "RoomNo"), soci::use(record.CardType, "CardType"),
            soci::use(record.LastCheckInTime, "LastCheckInTime"), soci::use(record.CheckInTime, "CheckInTime"),
            soci::use(record.CheckOutTime, "CheckOutTime"), soci::use(isCopy, "IsCopy"),
            soci::use(record.GuestName, "GuestName"), soci::use(record.OpratingTime, "OpratingTime");
    });
}

TDoorlockRecordManager::TBatch::TBatch(TDoorlockRecordManager& manager)
    : FManager(manager)
    , FLock(manager.FLock)
{
    // A closed database is left to the operations, each of which tries to open it and logs alone.
    if (FManager.FInBatch || !FManager.FOpen)
        return;
    try {
        FManager.FSession->begin();
        FBegun = true;
        FManager.FInBatch = true;
    } catch (const std::exception& error) {
        FManager.HandleFailure(error);
    }
}

TDoorlockRecordManager::TBatch::~TBatch()
{
    if (!FBegun || !FManager.FInBatch)
        return;
    FManager.FInBatch = false;
    try {
        FManager.FSession->commit();
    } catch (const std::exception& error) {
        FManager.HandleFailure(error);
        try {
            FManager.FSession->rollback();
        } catch (const std::exception&) {
            // Nothing more to undo: the failed commit already ended the transaction.
        }
    }
}
