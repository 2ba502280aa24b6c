#include "doorlock/DoorlockRecordManagerUnit.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "admin/LogFileUnit.h"
#include "doorlock/DateTimeUnit.h"

TDoorlockRecordManager* DoorlockRecordManager = nullptr;

namespace {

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
    : FStore(std::move(connection), CreateMissingTables)
{
}

TDoorlockRecordManager::~TDoorlockRecordManager() = default;

bool TDoorlockRecordManager::Open()
{
    return FStore.Open();
}

std::string TDoorlockRecordManager::OpenError() const
{
    return FStore.OpenError();
}

void TDoorlockRecordManager::CreateMissingTables(TRecordSession& session)
{
    // Date-times are stored as their day number, so a stamp reads back to exactly what the card got.
    // A store made by an earlier version may lack the unique room code and hold duplicate rooms.
    // The room code's column is named RoomNo in both tables, as in the stores already in use.
    session.Run("create table if not exists T_Room(RoomNo varchar(255), LastCheckInTime double precision,"
                " constraint UQ_Room_RoomNo unique (RoomNo))");
    session.Run("create table if not exists T_IssueCardRecord(RegisterId varchar(255), CardNo varchar(32),"
                " RoomNo varchar(255), CardType integer, LastCheckInTime double precision,"
                " CheckInTime double precision, CheckOutTime double precision, IsCopy integer,"
                " GuestName varchar(255), OpratingTime double precision)");
}

void TDoorlockRecordManager::HandleFailure(const std::exception& error)
{
    AddLogEntry(FStore.WithoutSecrets(error));
    if (FStore.CloseIfLost())
        // The batch's transaction went with the connection; the rest of the batch runs on its own.
        FInBatch = false;
}

// Inside a batch each operation runs in a savepoint, so its failure undoes only its own change.
template <typename Operation>
void TDoorlockRecordManager::RunGuarded(Operation&& operation)
{
    std::lock_guard<TRecursiveTimedMutex> guard(FStore.Lock());
    if (!FStore.Open())
        return;
    const bool inBatch = FInBatch;
    try {
        FStore.Bounded([&] {
            if (inBatch)
                FStore.Session().Run("savepoint store_operation");
            operation();
            if (inBatch)
                FStore.Session().Run("release savepoint store_operation");
        });
    } catch (const std::exception& error) {
        if (inBatch) {
            try {
                FStore.Bounded([this] {
                    FStore.Session().Run("rollback to savepoint store_operation");
                    FStore.Session().Run("release savepoint store_operation");
                });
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
        const std::unique_ptr<TRecordStatement> lookup = FStore.Session().Prepare(
            "select LastCheckInTime, cast(LastCheckInTime as varchar(64)) from T_Room where RoomNo=:RoomNo",
            TStatementUse::Once);
        lookup->Bind("RoomNo", roomCode);
        lookup->Query({TRecordColumn::Real, TRecordColumn::Text});
        if (lookup->Next() && !lookup->IsNull(0))
            stamp = StampFromStored(lookup->Real(0), lookup->IsNull(1) ? std::string() : lookup->Text(1), roomCode);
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
    return FStore.Session().Run("update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo",
                                {{"LastCheckInTime", stamp}, {"RoomNo", roomCode}});
}

void TDoorlockRecordManager::AddRoom(const std::string& roomCode, double stamp)
{
    RunGuarded([&] { EnterRoom(roomCode, stamp); });
}

bool TDoorlockRecordManager::EnterRoom(const std::string& roomCode, double stamp)
{
    // Atomic on both engines: the unique room code makes a concurrent second insert do nothing.
    if (FStore.Session().Run("insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)"
                             " on conflict do nothing",
                             {{"RoomNo", roomCode}, {"LastCheckInTime", stamp}}) == 0)
        return false;
    AddLogEntry("新建房间" + roomCode);
    return true;
}

void TDoorlockRecordManager::AddIssueCardRecord(const TIssueCardRecord& record)
{
    RunGuarded([&] {
        FStore.Session().Run("insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime,"
                             " CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)"
                             " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, :CheckInTime,"
                             " :CheckOutTime, :IsCopy, :GuestName, :OpratingTime)",
                             {{"RegisterId", record.RegisterId},
                              {"CardNo", record.CardNo},
                              {"RoomNo", record.RoomCode},
                              {"CardType", int64_t{record.CardType}},
                              {"LastCheckInTime", record.LastCheckInTime},
                              {"CheckInTime", record.CheckInTime},
                              {"CheckOutTime", record.CheckOutTime},
                              {"IsCopy", int64_t{record.IsCopy ? 1 : 0}},
                              {"GuestName", record.GuestName},
                              {"OpratingTime", record.OpratingTime}});
    });
}

TDoorlockRecordManager::TBatch::TBatch(TDoorlockRecordManager& manager)
    : FManager(manager)
    , FLock(manager.FStore.Lock())
{
    // A closed database is left to the operations, each of which tries to open it and logs alone.
    if (FManager.FInBatch || !FManager.FStore.IsOpen())
        return;
    try {
        FManager.FStore.Bounded([this] { FManager.FStore.Session().Begin(); });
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
        FManager.FStore.Bounded([this] { FManager.FStore.Session().Commit(); });
    } catch (const std::exception& error) {
        FManager.HandleFailure(error);
        try {
            FManager.FStore.Bounded([this] { FManager.FStore.Session().Rollback(); });
        } catch (const std::exception&) {
            // Nothing more to undo: the failed commit already ended the transaction.
        }
    }
}
