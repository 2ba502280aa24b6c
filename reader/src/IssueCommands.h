#pragma once
#include <array>
#include <cstdint>
#include <ctime>

#include "reader/src/CallerBytes.h"

namespace kx720 {

constexpr uint8_t CardMode1 = 1;  // cmdIssue/cmdClear mode of SetCard, ClearCard and their pb twins
constexpr uint8_t CardMode2 = 2;  // cmdIssue/cmdClear mode of SetCard2 and ClearCard2

// Contents of the shoe-bar block (four BCD digits, then 0xFF 0xFF) derived from a reply's R[0] and R[1] and
// the time now (seconds since 1970, UTC). Every digit is 0 to 9.
std::array<uint8_t, 4> MakeShoesBarPassword(const uint8_t* reply, std::time_t now);

// Issues a tag in mode 1 with a time-derived shoe-bar password; card is sent as C[3..6] and receives R[3..6].
int32_t IssueWithShoesBar(CallerBytes card);

// Issues a tag in mode 1, sets its room-message byte from room (which receives the byte as stored) and writes
// a shoe-bar password derived from the room write's reply.
int32_t IssueWithRoom(CallerBytes card, CallerBytes room);

// Clears a tag (mode 1 or 2); card receives R[3..6]. freesLocker writes four spaces to the locker block.
int32_t ClearTag(uint8_t mode, CallerBytes card, bool freesLocker);

// Makes a manager tag and writes HandData bytes 0 and 1 from handCode, which receives R[3..4].
int32_t WriteManagerHandCode(CallerBytes handCode);

}  // namespace kx720
