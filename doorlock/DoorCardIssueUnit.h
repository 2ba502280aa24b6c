#pragma once
#include <cstdint>
#include <string>

// One key card to write, as the PMS handler or the test dialog has read it.
struct TDoorCardIssue {
    std::string RegisterId;
    std::string BuildingCode;
    std::string FloorCode;
    std::string RoomNo;
    std::string GuestName;
    double BeginTime = 0;  // date-time; the stamp when the record store does not keep stamps
    double EndTime = 0;    // date-time
    bool IsCopy = false;

    // Building code, floor code and room number joined: the room's key in the record store.
    std::string RoomCode() const { return BuildingCode + FloorCode + RoomNo; }
};

// Works out the check-in stamp (kept per room when SysOption->UseNativeDoorlockDb is set; a copy takes
// the room's stored stamp), writes the card on Doorlock and keeps the records SysOption asks for, the
// issue record also when the card failed. True when the card was written; cardNo is as the device
// left it (untouched when no device is installed). SysOption must be set.
bool IssueDoorCard(const TDoorCardIssue& issue, int64_t& cardNo);
