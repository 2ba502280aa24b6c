/*
 * Issues one key card in three steps whose order matters: the check-in stamp is settled first
 * because it goes to the device, then the card is written, then the outcome is recorded. The
 * options choose where the stamp comes from and which records are kept. Both the device and the
 * record store may be absent; without a store, stamps are still worked out but not kept.
 */
#include "doorlock/DoorCardIssueUnit.h"

#include "admin/SysOptionUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DateTimeUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"

namespace {

constexpr int32_t DoorCardType = 1;

// A stamp taken anew: the current time set back by DelayMinutes.
double FreshStamp()
{
    return SubtractMinutes(NowDateTime(), SysOption->DelayMinutes);
}

double CheckInStamp(const TDoorCardIssue& issue, const std::string& roomCode)
{
    if (!SysOption->UseNativeDoorlockDb)
        return issue.BeginTime;
    if (!issue.IsCopy)
        return FreshStamp();
    // 0 stands for no stored stamp, whether the store is absent or has none for the room.
    const double stored = DoorlockRecordManager ? DoorlockRecordManager->GetLastCheckInTime(roomCode) : 0;
    if (stored != 0)
        return stored;
    const double stamp = FreshStamp();
    // Stored here because KeepRecords stores no stamp for a copy.
    if (DoorlockRecordManager)
        DoorlockRecordManager->AddRoom(roomCode, stamp);
    return stamp;
}

// The stamp update and the issue record are committed together: one disk flush per issue.
void KeepRecords(const TDoorCardIssue& issue, const std::string& roomCode, double stamp, bool issued, int64_t cardNo)
{
    // A failed card must not replace the room's stored stamp.
    const bool storeStamp = issued && SysOption->UseNativeDoorlockDb && !issue.IsCopy;
    if (!DoorlockRecordManager || !(storeStamp || SysOption->SaveDoorlockRecord))
        return;
    // Lives until the function returns, so both writes below fall within it.
    TDoorlockRecordManager::TBatch batch(*DoorlockRecordManager);
    if (storeStamp)
        DoorlockRecordManager->SetLastCheckInTime(roomCode, stamp);
    if (SysOption->SaveDoorlockRecord)
        DoorlockRecordManager->AddIssueCardRecord(TIssueCardRecord{issue.RegisterId, std::to_string(cardNo), roomCode,
                                                                   DoorCardType, stamp, issue.BeginTime, issue.EndTime,
                                                                   issue.IsCopy, issue.GuestName, NowDateTime()});
}

}  // namespace

bool IssueDoorCard(const TDoorCardIssue& issue, int64_t& cardNo)
{
    const std::string roomCode = issue.RoomCode();
    const double stamp = CheckInStamp(issue, roomCode);
    // With no device the call is skipped and cardNo keeps the caller's value.
    const bool issued = Doorlock && Doorlock->IssueCard(issue.RegisterId, issue.BuildingCode, issue.FloorCode,
                                                        issue.RoomNo, issue.GuestName, stamp, stamp, issue.EndTime,
                                                        issue.EndTime, issue.IsCopy, cardNo);
    KeepRecords(issue, roomCode, stamp, issued, cardNo);
    return issued;
}
