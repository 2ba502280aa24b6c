// Hand records, room message and the reader's clock.
#include "reader/src/HandCommands.h"

#include "reader/src/CommandSteps.h"

namespace kx720 {

namespace {

constexpr int EarliestValidClockYear = 2010;

// Packs 0 to 99 into two decimal nibbles: 26 gives 2 * 16 + 6 = 0x26. From 160 on the result no
// longer fits the byte.
uint8_t Bcd(int value)
{
    return static_cast<uint8_t>((value / 10) * 16 + value % 10);
}

}  // namespace

int32_t ReadHandData(CallerBytes handData)
{
    return LoginCommand(cmdReadHandData, nullptr, &handData, 3, StatusFirst);
}

int32_t WriteHandData(CallerBytes handData)
{
    // One buffer can be both source and target because its bytes are in the command report before
    // the reply overwrites them. They are overwritten even when StatusFirst then reports a
    // failure.
    return LoginCommand(cmdWriteHandData, &handData, &handData, 3, StatusFirst);
}

int32_t ReadHandType(CallerBytes handType)
{
    return LoginCommand(cmdReadHandType, nullptr, &handType, 3, StatusFirst);
}

int32_t WriteHandType(const CallerBytes& handType, CallerBytes* replyOut)
{
    return LoginCommand(cmdWriteHandType, &handType, replyOut, 3, StatusFirst);
}

int32_t ReadRoomMessage(CallerBytes room)
{
    return LoginCommand(cmdReadHandData, nullptr, &room, RoomByteInReply, StatusFirst);
}

int32_t RewriteHandDataBytes(int first, const CallerBytes& newBytes, CallerBytes* replyOut)
{
    SetCommand(cmdReadHandData);
    Exchange();
    // A hand record that did not come back must not be written back as zeros over the bytes kept.
    if (int32_t read = StatusFirst(cmdReadHandData); read != KX720_RC_OK)
        return read;
    const uint8_t* handData = ReplyReport() + 3;
    SetCommand(cmdWriteHandData, {handData[0], handData[1], handData[2], handData[3]});
    SetCommandBytes(2 + first, newBytes);
    Exchange();
    if (replyOut)
        TakeReplyBytes(3 + first, *replyOut);
    return StatusFirst(cmdWriteHandData);
}

int32_t ReplaceRoomByte(uint8_t room, CallerBytes* roomOut)
{
    return RewriteHandDataBytes(RoomByteInHandData, CallerBytes::Raw(&room, 1), roomOut);
}

int32_t ChangeRoomMessage(uint8_t room, CallerBytes* roomOut, bool soundsOnSuccess)
{
    int32_t result;
    {
        ReaderClosedOnReturn closed;
        if (int32_t login = LoginCard(); login != KX720_RC_OK)
            return login;
        result = ReplaceRoomByte(room, roomOut);
    }
    if (result == KX720_RC_OK && soundsOnSuccess)
        RDSound(SoundWritten);
    return result;
}

ReaderClock ReadReaderClock()
{
    SetCommand(cmdReadClock);
    Exchange();
    const uint8_t* r = ReplyReport();
    // Each byte is widened before its shift; as a plain int, r[6] << 24 would run into the sign
    // bit from 0x80 on. The bytes 00 00 00 80 give 2147483648, a moment in January 2038.
    const std::time_t seconds = static_cast<std::time_t>(r[3]) | static_cast<std::time_t>(r[4]) << 8 |
                                static_cast<std::time_t>(r[5]) << 16 | static_cast<std::time_t>(r[6]) << 24;
    ReaderClock clock{};
    // Follows a time zone changed while the process runs.
#ifdef _WIN32
    _tzset();
    localtime_s(&clock.local, &seconds);
#else
    tzset();
    localtime_r(&seconds, &clock.local);
#endif
    clock.status = r[2];
    return clock;
}

}  // namespace kx720

using namespace kx720;

KX720_EXPORT int32_t KX720_CALL GetHandId(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t { return ReadHandData(CallerBytes::Raw(a, WordSize)); });
}

KX720_EXPORT int32_t KX720_CALL SetHandId(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t { return WriteHandData(CallerBytes::Raw(a, WordSize)); });
}

KX720_EXPORT int32_t KX720_CALL GetHandType(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t { return ReadHandType(CallerBytes::Raw(a, WordSize)); });
}

KX720_EXPORT int32_t KX720_CALL SetHandType(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        CallerBytes handType = CallerBytes::Raw(a, WordSize);
        return WriteHandType(handType, &handType);
    });
}

KX720_EXPORT int32_t KX720_CALL GetRoomMes(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t { return ReadRoomMessage(CallerBytes::Raw(a, 1)); });
}

KX720_EXPORT int32_t KX720_CALL SetRoomMes(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        CallerBytes room = CallerBytes::Raw(a, 1);
        return ChangeRoomMessage(a[0], &room, true);
    });
}

KX720_EXPORT int32_t KX720_CALL StopRoomMes()
{
    return GuardedExport(KX720_RC_NO_READER,
                         [&]() -> int32_t { return ChangeRoomMessage(NoRoomMessage, nullptr, true); });
}

KX720_EXPORT int32_t KX720_CALL GetRTC(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        if (!OpenDevice())
            return KX720_RC_NO_READER;
        const ReaderClock clock = ReadReaderClock();
        const std::array<int, 6> fields = clock.Fields();
        for (size_t i = 0; i < fields.size(); ++i)
            a[i] = Bcd(fields[i]);
        // A clock that was never set reads as a date before 2010 and counts as no answer.
        if (clock.FullYear() < EarliestValidClockYear)
            return KX720_RC_NO_REPLY;
        return clock.status;
    });
}

KX720_EXPORT int32_t KX720_CALL SetRTC(int32_t /*ignored: the clock is always set to the workstation's time*/)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        if (!OpenDevice())
            return KX720_RC_NO_READER;
        const auto now = static_cast<uint32_t>(WorkstationTime());
        SetCommand(cmdWriteClock, {static_cast<uint8_t>(now), static_cast<uint8_t>(now >> 8),
                                   static_cast<uint8_t>(now >> 16), static_cast<uint8_t>(now >> 24)});
        Exchange();
        return ReplyReport()[2];
    });
}
