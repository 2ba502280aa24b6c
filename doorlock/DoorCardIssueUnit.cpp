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

double CheckInStamp(const TDoorCardIssue& issue)
{
    if (!SysOption->UseNativeDoorlockDb)
        return issue.BeginTime;
    if (!issue.IsCopy)
        return FreshStamp();
    const std::string roomCode = issue.RoomCode();
    const double stored = DoorlockRecordManager ? DoorlockRecordManager->GetLastCheckInTime(roomCode) : 0;
    if (stored != 0)
        return stored;
    const double stamp = FreshStamp();
    if (DoorlockRecordManager)
        DoorlockRecordManager->AddRoom(roomCode, stamp);
    return stamp;
}

// The stamp update and the issue record are committed together: one disk flush per issue.
void KeepRecords(const TDoorCardIssue& issue, double stamp, bool issued, int64_t cardNo)
{
    const bool storeStamp = issued && SysOption->UseNativeDoorlockDb && !issue.IsCopy;
    if (!DoorlockRecordManager || !(storeStamp || SysOption->SaveDoorlockRecord))
        return;
    TDoorlockRecordManager::TBatch batch(*DoorlockRecordManager);
    if (storeStamp)
        DoorlockRecordManager->SetLastCheckInTime(issue.RoomCode(), stamp);
    if (SysOption->SaveDoorlockRecord)
        DoorlockRecordManager->AddIssueCardRecord(
            TIssueCardRecord{issue.RegisterId, std::to_string(cardNo), issue.RoomCode(), DoorCardType, stamp,
                             issue.BeginTime, issue.EndTime, issue.IsCopy, issue.GuestName, NowDateTime()});
}

}  // namespace

bool IssueDoorCard(const TDoorCardIssue& issue, int64_t& cardNo)
{
    const double stamp = CheckInStamp(issue);
    const bool issued = Doorlock && Doorlock->IssueCard(issue.RegisterId, issue.BuildingCode, issue.FloorCode,
                                                        issue.RoomNo, issue.GuestName, stamp, stamp, issue.EndTime,
                                                        issue.EndTime, issue.IsCopy, cardNo);
    KeepRecords(issue, stamp, issued, cardNo);
    return issued;
}
