// Card login and the single-command exports: blocks, identifiers, key, trace, version, sound.
#include "reader/src/CommandSteps.h"

using namespace kx720;

namespace {

// Keeps the low eight bits without reporting a range error: 261 (0x105) becomes 5 and -1 becomes
// 255.
uint8_t LowByte(int32_t value)
{
    return static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

KX720_EXPORT int32_t KX720_CALL LoginCard(void)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        if (!OpenAndExchange(cmdLogin, {LoginCode[0], LoginCode[1], LoginCode[2], LoginCode[3], LoginCode[4]}))
            return CloseWith(KX720_RC_NO_READER);
        if (ReplyReport()[1] != cmdLogin)
            return CloseWith(KX720_RC_NO_REPLY);
        if (ReplyReport()[2] != 0)
            return CloseWith(KX720_RC_LOGIN_REFUSED);  // whatever the status
        return KX720_RC_OK;                            // the reader stays open for the commands that follow
    });
}

KX720_EXPORT int32_t KX720_CALL GetReaderVersion(uint8_t* version)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        if (!OpenAndExchange(cmdReadVersion, {0}))
            return KX720_RC_NO_READER;
        CopyReply(version, 3, 9);
        return KX720_RC_OK;
    });
}

KX720_EXPORT int32_t KX720_CALL InitCard(uint8_t* data)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        if (!OpenAndExchange(cmdInitCard, {data[0], data[1], data[2], data[3]}))
            return KX720_RC_NO_READER;
        CopyReply(data, 3, 4);
        return EchoFirst(cmdInitCard);
    });
}

KX720_EXPORT int32_t KX720_CALL ReadBLK(int32_t block, uint8_t* data)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        if (!OpenAndExchange(cmdReadBlock, {LowByte(block)}))
            return KX720_RC_NO_READER;
        CopyReply(data, 3, 4);
        return EchoFirst(cmdReadBlock);
    });
}

KX720_EXPORT int32_t KX720_CALL WriteBLK(int32_t block, uint8_t* data)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        if (!OpenAndExchange(cmdWriteBlock, {LowByte(block), data[0], data[1], data[2], data[3]}))
            return KX720_RC_NO_READER;
        CopyReply(data, 3, 4);
        return EchoFirst(cmdWriteBlock);
    });
}

KX720_EXPORT int32_t KX720_CALL ReadTrace(uint8_t* trace)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        CallerBytes received = CallerBytes::Raw(trace, WordSize);
        return LoginCommand(cmdReadTrace, nullptr, &received, 3, EchoFirst);
    });
}

KX720_EXPORT int32_t KX720_CALL ReadKey(uint8_t* key)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        CallerBytes received = CallerBytes::Raw(key, WordSize);
        return LoginCommand(cmdReadKey, nullptr, &received, 3, EchoFirst);
    });
}

KX720_EXPORT int32_t KX720_CALL WriteKEY(uint8_t* key)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        CallerBytes keyBytes = CallerBytes::Raw(key, WordSize);
        return LoginCommand(cmdWriteKey, &keyBytes, &keyBytes, 3, EchoFirst);
    });
}

KX720_EXPORT int32_t KX720_CALL ReadRFID(uint8_t* card)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        CallerBytes received = CallerBytes::Reversed(card, WordSize);
        return LoginCommand(cmdReadTagId, nullptr, &received, 3, EchoFirst);
    });
}

KX720_EXPORT int32_t KX720_CALL WriteRFID(uint8_t* card)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        const CallerBytes sent = CallerBytes::Raw(card, WordSize);
        CallerBytes received = CallerBytes::Reversed(card, WordSize);
        return LoginCommand(cmdWriteTagId, &sent, &received, 3, StatusFirst);
    });
}

KX720_EXPORT int32_t KX720_CALL Read4100RFID(uint8_t* id)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        if (!OpenAndExchange(cmdRead4100Id))
            return CloseWith(KX720_RC_NO_READER);
        CopyReply(id, 3, 5);
        return CloseWith(EchoFirst(cmdRead4100Id));
    });
}

KX720_EXPORT int32_t KX720_CALL Write4100RFID(uint8_t* id)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        const CallerBytes sent = CallerBytes::Raw(id, 5);
        CallerBytes received = CallerBytes::Reversed(id, WordSize);  // id[4] keeps the caller's byte
        return LoginCommand(cmdWrite4100Id, &sent, &received, 3, StatusFirst);
    });
}

KX720_EXPORT int32_t KX720_CALL ReadTMID(uint8_t* id)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        if (!OpenAndExchange(cmdReadTmId))
            return CloseWith(KX720_RC_NO_READER);
        CopyReply(id, 3, 8);
        return CloseWith(EchoFirst(cmdReadTmId));
    });
}

KX720_EXPORT int32_t KX720_CALL RDSound(int32_t code)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        if (!OpenAndExchange(cmdSound, {LowByte(code)}))
            return CloseWith(KX720_RC_NO_READER);
        return CloseWith(ReplyReport()[2]);  // the echo is not tested: no reply gives 0
    });
}

// Pure calculation with no reader and no lock. The buffer needs six bytes: four of input, then the
// XOR and the parity bits. For 01 03 07 0F, bytes 0 and 2 have an odd number of set bits, so
// data[5] is 0x05, while data[4] and the result are 0x0A.
KX720_EXPORT int32_t KX720_CALL DataParityCalc(uint8_t* data)
{
    uint8_t parityBits = 0;
    for (int i = 0; i < 4; ++i)
        if (__builtin_popcount(data[i]) % 2 == 1)
            parityBits |= static_cast<uint8_t>(1u << i);
    data[5] = parityBits;
    data[4] = static_cast<uint8_t>(data[0] ^ data[1] ^ data[2] ^ data[3]);
    return data[4];
}
