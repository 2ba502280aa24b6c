#pragma once
#include <cstdint>
#include <string>

// One door-card issue as the record store keeps it; times are date-time values.
struct TIssueCardRecord {
    std::string RegisterId;  // empty for an issue from the test dialog
    std::string CardNo;      // the card number in decimal
    std::string RoomCode;    // building, floor and room number joined; the store's column RoomNo
    int32_t CardType = 1;
    double LastCheckInTime = 0;  // the stamp given to the card
    double CheckInTime = 0;      // the card's begin time
    double CheckOutTime = 0;     // the card's end time
    bool IsCopy = false;
    std::string GuestName;
    double OpratingTime = 0;  // the moment of the issue
};
