#pragma once
#include <array>
#include <cstdint>
#include <ctime>

#include "reader/src/CallerBytes.h"

namespace kx720 {

constexpr int RoomByteInHandData = 2;
constexpr int RoomByteInReply = 3 + RoomByteInHandData;
constexpr uint8_t NoRoomMessage = 0xFF;

// Hand-record commands shared by the byte exports and their hexadecimal-text twins: each logs in, closes the
// reader on every path and returns the StatusFirst result. The given bytes receive the reply's.
int32_t ReadHandData(CallerBytes handData);
int32_t WriteHandData(CallerBytes handData);
int32_t ReadHandType(CallerBytes handType);
// replyOut (if given) receives the reply's four bytes.
int32_t WriteHandType(const CallerBytes& handType, CallerBytes* replyOut);
// room receives HandData's room-message byte.
int32_t ReadRoomMessage(CallerBytes room);

// On a logged-in reader, rewrites HandData bytes first .. first+Count()-1 from newBytes and keeps the others as
// read; replyOut (if given) receives those bytes as stored. Returns the StatusFirst result of the read, when it
// failed (nothing is written then), or of the write.
int32_t RewriteHandDataBytes(int first, const CallerBytes& newBytes, CallerBytes* replyOut);

// RewriteHandDataBytes for the room-message byte alone; roomOut (if given) receives it as stored.
int32_t ReplaceRoomByte(uint8_t room, CallerBytes* roomOut);

// Logs in, replaces the room-message byte, closes, and plays SoundWritten on success if asked.
int32_t ChangeRoomMessage(uint8_t room, CallerBytes* roomOut, bool soundsOnSuccess);

// The reader's clock in the workstation's local time, and the status byte of its reply.
struct ReaderClock {
    std::tm local;
    uint8_t status;

    int FullYear() const { return local.tm_year + 1900; }
    // Year mod 100, month 1..12, day, hour 0..23, minute, second.
    std::array<int, 6> Fields() const
    {
        return {FullYear() % 100, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    }
};

// Sends cmdReadClock on an open reader. Every 32-bit clock value converts, 2038 and later included.
ReaderClock ReadReaderClock();

}  // namespace kx720
