#pragma once
#include <cstdint>
#include <string>

#include "interface/KindDeviceUnit.h"

// A door-lock card encoder. Implementations must accept calls from any thread and serialise their
// hardware access themselves. No caller acts on the results of OpenPort and ClosePort.
class TBaseDoorlock : public TPortDevice {
public:
    // Writes a key card; true when written, with its number in cardNo (left untouched otherwise).
    // Times are date-time values; every caller passes the stamp and the end time twice each.
    virtual bool IssueCard(const std::string& registerId, const std::string& buildingCode, const std::string& floorCode,
                           const std::string& roomNo, const std::string& guestName, double checkInStamp,
                           double checkInStamp2, double endTime, double endTime2, bool isCopy, int64_t& cardNo) = 0;
    // True when a card was read, with its number in cardNo.
    virtual bool ReadCard(int64_t& cardNo) = 0;
    virtual bool EraseCard() = 0;
};

// The installed door-lock device, or null (this program installs none); test it before every use.
extern TBaseDoorlock* Doorlock;
