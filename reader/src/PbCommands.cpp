// The pb family: the card commands over hexadecimal text (clock over decimal text). Each member runs the
// same code as its twin, with the caller's text seen through CallerBytes::Hex.
#include <algorithm>

#include "reader/src/CommandSteps.h"
#include "reader/src/HandCommands.h"
#include "reader/src/IssueCommands.h"

using namespace kx720;

namespace {

constexpr int Id4100Size = 5;

// Writes two decimal digits, tens first.
void PutTwoDigits(char* text, int value)
{
    // The tens are reduced modulo 10, so only the last two digits of a larger value are kept: 2024
    // gives "24" and 7 gives "07". No terminator is written.
    text[0] = static_cast<char>('0' + value / 10 % 10);
    text[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

KX720_EXPORT int32_t KX720_CALL pbReadRFID(char* t)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        CallerBytes tagId = CallerBytes::Hex(t, WordSize);
        return LoginCommand(cmdReadTagId, nullptr, &tagId, 3, EchoFirst);
    });
}

KX720_EXPORT int32_t KX720_CALL pbRead4100RFID(char* t)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        uint8_t id[Id4100Size];
        const int32_t result = Read4100RFID(id);
        // Only a reader that was not found leaves the twin's buffer untouched.
        if (result != KX720_RC_NO_READER)
            CallerBytes::Hex(t, Id4100Size).PutAll(id);
        return result;
    });
}

KX720_EXPORT int32_t KX720_CALL pbSetCard(char* t)
{
    return GuardedExport(KX720_RC_NO_READER,
                         [&]() -> int32_t { return IssueWithShoesBar(CallerBytes::Hex(t, WordSize)); });
}

KX720_EXPORT int32_t KX720_CALL PbSetManagerCard(char* t)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t { return WriteManagerHandCode(CallerBytes::Hex(t, 2)); });
}

KX720_EXPORT int32_t KX720_CALL pbSetCardAndRoom(char* t, char* r)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        return IssueWithRoom(CallerBytes::Hex(t, WordSize), CallerBytes::Hex(r, 1));
    });
}

KX720_EXPORT int32_t KX720_CALL pbClearCard(char* t)
{
    return GuardedExport(KX720_RC_NO_READER,
                         [&]() -> int32_t { return ClearTag(CardMode1, CallerBytes::Hex(t, WordSize), false); });
}

KX720_EXPORT int32_t KX720_CALL pbClearCardExt(char* t)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        std::fill_n(t, 2 * WordSize, ' ');
        uint8_t cardNumber[WordSize];
        if (int32_t cleared = ClearCardExt(cardNumber); cleared != KX720_RC_OK)
            return cleared;
        CallerBytes::Hex(t, WordSize).PutAll(cardNumber);
        return KX720_RC_OK;
    });
}

KX720_EXPORT int32_t KX720_CALL pbGetRTC(char* t)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        ReaderClosedOnReturn closed;
        if (!OpenDevice())
            return KX720_RC_NO_READER;
        const ReaderClock clock = ReadReaderClock();
        const std::array<int, 6> fields = clock.Fields();
        for (size_t i = 0; i < fields.size(); ++i)
            PutTwoDigits(t + 2 * i, fields[i]);
        return clock.status;
    });
}

KX720_EXPORT int32_t KX720_CALL pbSetRTC(const char* /*ignored: the clock is always set to the workstation's time*/)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        ReleaseReader();
        return SetRTC(0);
    });
}

KX720_EXPORT int32_t KX720_CALL pbGetHandId(char* t)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t { return ReadHandData(CallerBytes::Hex(t, WordSize)); });
}

KX720_EXPORT int32_t KX720_CALL pbSetHandId(char* t)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t { return WriteHandData(CallerBytes::Hex(t, WordSize)); });
}

KX720_EXPORT int32_t KX720_CALL pbGetRoomMes(char* t)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t { return ReadRoomMessage(CallerBytes::Hex(t, 1)); });
}

KX720_EXPORT int32_t KX720_CALL pbSetRoomMes(char* t)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        CallerBytes room = CallerBytes::Hex(t, 1);
        return ChangeRoomMessage(room.Get(0), &room, false);
    });
}

KX720_EXPORT int32_t KX720_CALL pbStopRoomMes()
{
    return GuardedExport(KX720_RC_NO_READER,
                         [&]() -> int32_t { return ChangeRoomMessage(NoRoomMessage, nullptr, false); });
}

KX720_EXPORT int32_t KX720_CALL pbGetHandType(char* t)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t { return ReadHandType(CallerBytes::Hex(t, WordSize)); });
}

KX720_EXPORT int32_t KX720_CALL pbSetHandType(const char* t)
{
    return GuardedExport(KX720_RC_NO_READER,
                         [&]() -> int32_t { return WriteHandType(CallerBytes::Hex(t, WordSize), nullptr); });
}
