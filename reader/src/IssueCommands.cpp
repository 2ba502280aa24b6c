// Issuing and clearing tags, the locker and shoe-bar blocks, and manager tags.
#include "reader/src/IssueCommands.h"

#include <algorithm>

#include "reader/src/CommandSteps.h"
#include "reader/src/HandCommands.h"

namespace kx720 {

namespace {

constexpr uint8_t LockerBlock = 12;
constexpr uint8_t ShoesBarBlock = 13;
constexpr uint8_t ManagerTypeMark = 0x90;
constexpr uint8_t Space = 0x20;
constexpr uint8_t HighestBcdByte = 0x99;
constexpr int ShoesBarTextSize = 8;

using Block = std::array<uint8_t, 4>;

// Sends cmdIssue on a logged-in reader; card gives C[3..6] and receives R[3..6].
int32_t SendIssue(uint8_t mode, CallerBytes& card)
{
    SetCommand(cmdIssue, {mode});
    // The mode takes C[2], so the card starts at C[3]; SendCommand, which puts its bytes at C[2],
    // does not fit here.
    SetCommandBytes(3, card);
    Exchange();
    // Copied before the check, so card holds the reply's bytes even when the issue is refused.
    TakeReplyBytes(3, card);
    return StatusFirst(cmdIssue);
}

// Depends on the latest Exchange: any command sent in between changes the two reply bytes that go
// into the password.
Block ShoesBarPasswordFromLastReply()
{
    return MakeShoesBarPassword(ReplyReport(), WorkstationTime());
}

// Writes the shoe-bar block and plays SoundWritten; a failed block write is returned and stays silent.
int32_t StoreShoesBarAndSound(Block block)
{
    if (int32_t written = WriteBLK(ShoesBarBlock, block.data()); written != KX720_RC_OK)
        return written;
    RDSound(SoundWritten);
    return KX720_RC_OK;
}

// On a logged-in reader: refuses a tag without the manager mark (nothing written), then rewrites HandType
// byte 2 with the mark; bytes 0, 1 and 3 go out as the command report still holds them.
int32_t RewriteManagerType()
{
    SetCommand(cmdReadHandType);
    Exchange();
    if (ReplyReport()[5] != ManagerTypeMark)
        return KX720_RC_NOT_MANAGER_TAG + ReplyReport()[2];
    SetCommand(cmdWriteHandType);
    CommandReport()[4] = ManagerTypeMark;
    Exchange();
    return StatusFirst(cmdWriteHandType);
}

// Accepts a zeroed block as well as the four spaces that ClearTag writes when it frees a locker.
bool LockerIsFree(const Block& b)
{
    return (b[0] == 0 && b[1] == 0 && b[2] == 0) || (b[1] == Space && b[2] == Space && b[3] == Space);
}

// Turns a nibble of 0 to 15 into a decimal digit: 0 to 9 stay, 0xA to 0xF become 1 to 6.
uint8_t NibbleAsDigit(uint8_t nibble)
{
    return nibble <= 9 ? nibble : static_cast<uint8_t>(nibble - 9);
}

}  // namespace

// Mixes the first two reply bytes with a key from the two lowest bytes of the time, then makes
// each nibble a digit. For a time ending in 0x5678 the key is 0x78 ^ 0x56 = 0x2E; reply bytes 0x01
// and 0x1C become 0x2F and 0x32, and the block is 26 32 FF FF. The 0xFF bytes are no digits, which
// is how GetShoesBarPassword finds the end.
Block MakeShoesBarPassword(const uint8_t* reply, std::time_t now)
{
    const auto seconds = static_cast<uint64_t>(now);
    const auto key = static_cast<uint8_t>((seconds ^ (seconds >> 8)) & 0xFF);
    Block block{0, 0, 0xFF, 0xFF};
    for (int j = 0; j < 2; ++j) {
        const auto v = static_cast<uint8_t>(reply[j] ^ key);
        block[j] = static_cast<uint8_t>(NibbleAsDigit(v >> 4) * 16 + NibbleAsDigit(v & 0x0F));
    }
    return block;
}

int32_t IssueWithShoesBar(CallerBytes card)
{
    ReaderClosedOnReturn closed;
    if (int32_t login = LoginCard(); login != KX720_RC_OK)
        return login;
    if (int32_t issued = SendIssue(CardMode1, card); issued != KX720_RC_OK)
        return issued;
    return StoreShoesBarAndSound(ShoesBarPasswordFromLastReply());
}

int32_t IssueWithRoom(CallerBytes card, CallerBytes room)
{
    ReaderClosedOnReturn closed;
    if (int32_t login = LoginCard(); login != KX720_RC_OK)
        return login;
    if (int32_t issued = SendIssue(CardMode1, card); issued != KX720_RC_OK)
        return issued;
    if (int32_t roomSet = ReplaceRoomByte(room.Get(0), &room); roomSet != KX720_RC_OK)
        return roomSet;
    return StoreShoesBarAndSound(ShoesBarPasswordFromLastReply());
}

int32_t ClearTag(uint8_t mode, CallerBytes card, bool freesLocker)
{
    ReaderClosedOnReturn closed;
    if (int32_t login = LoginCard(); login != KX720_RC_OK)
        return login;
    SetCommand(cmdClear, {mode});
    Exchange();
    TakeReplyBytes(3, card);
    if (int32_t cleared = StatusFirst(cmdClear); cleared != KX720_RC_OK)
        return cleared;
    if (freesLocker) {
        Block spaces{Space, Space, Space, Space};
        if (int32_t freed = WriteBLK(LockerBlock, spaces.data()); freed != KX720_RC_OK)
            return freed;
    }
    RDSound(SoundCleared);
    return KX720_RC_OK;
}

int32_t WriteManagerHandCode(CallerBytes handCode)
{
    ReaderClosedOnReturn closed;
    if (int32_t login = LoginCard(); login != KX720_RC_OK)
        return login;
    if (int32_t marked = RewriteManagerType(); marked != KX720_RC_OK)
        return marked;
    if (int32_t written = RewriteHandDataBytes(0, handCode, &handCode); written != KX720_RC_OK)
        return written;
    RDSound(SoundWritten);
    return KX720_RC_OK;
}

}  // namespace kx720

using namespace kx720;

KX720_EXPORT int32_t KX720_CALL SetCard(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER,
                         [&]() -> int32_t { return IssueWithShoesBar(CallerBytes::Reversed(a, WordSize)); });
}

KX720_EXPORT int32_t KX720_CALL SetCardWithShoesBarPwd(uint8_t* a, const uint8_t* p)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        ReaderClosedOnReturn closed;
        if (int32_t login = LoginCard(); login != KX720_RC_OK)
            return login;
        CallerBytes card = CallerBytes::Reversed(a, WordSize);
        if (int32_t issued = SendIssue(CardMode1, card); issued != KX720_RC_OK)
            return issued;
        if (p[0] > HighestBcdByte || p[1] > HighestBcdByte)
            return KX720_RC_BAD_SHOES_BAR_PASSWORD;
        const bool generated = p[0] == 0 && p[1] == 0;
        return StoreShoesBarAndSound(generated ? ShoesBarPasswordFromLastReply() : Block{p[0], p[1], 0xFF, 0xFF});
    });
}

KX720_EXPORT int32_t KX720_CALL SetCardAndRoom(uint8_t* a, uint8_t* room)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        return IssueWithRoom(CallerBytes::Reversed(a, WordSize), CallerBytes::Raw(room, 1));
    });
}

KX720_EXPORT int32_t KX720_CALL SetCard2(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        ReaderClosedOnReturn closed;
        if (int32_t login = LoginCard(); login != KX720_RC_OK)
            return login;
        CallerBytes card = CallerBytes::Raw(a, WordSize);
        if (int32_t issued = SendIssue(CardMode2, card); issued != KX720_RC_OK)
            return issued;
        RDSound(SoundWritten);
        return KX720_RC_OK;
    });
}

KX720_EXPORT int32_t KX720_CALL ClearCard(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER,
                         [&]() -> int32_t { return ClearTag(CardMode1, CallerBytes::Reversed(a, WordSize), true); });
}

KX720_EXPORT int32_t KX720_CALL ClearCard2(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER,
                         [&]() -> int32_t { return ClearTag(CardMode2, CallerBytes::Reversed(a, WordSize), false); });
}

KX720_EXPORT int32_t KX720_CALL ClearCardExt(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        ReaderClosedOnReturn closed;
        if (int32_t login = LoginCard(); login != KX720_RC_OK)
            return login;
        Block b{};
        if (int32_t read = ReadBLK(LockerBlock, b.data()); read != KX720_RC_OK)
            return read;
        if (!LockerIsFree(b))
            return KX720_RC_LOCKER_IN_USE;
        const int32_t cleared = ClearCard(b.data());
        std::copy(b.begin(), b.end(), a);
        return cleared;
    });
}

KX720_EXPORT int32_t KX720_CALL ReadLocker(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        std::fill_n(a, WordSize, Space);
        Block b{};
        {
            ReaderClosedOnReturn closed;
            if (int32_t login = LoginCard(); login != KX720_RC_OK)
                return login;
            if (int32_t read = ReadBLK(LockerBlock, b.data()); read != KX720_RC_OK)
                return read;
        }
        const bool allSpaces = b[0] == Space && b[1] == Space && b[2] == Space;
        const bool allZero = b[0] == 0 && b[1] == 0 && b[2] == 0;
        if (!allSpaces && !allZero)
            std::copy_n(b.begin(), 3, a);
        return KX720_RC_OK;
    });
}

KX720_EXPORT int32_t KX720_CALL GetShoesBarPassword(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        ReaderClosedOnReturn closed;
        if (int32_t login = LoginCard(); login != KX720_RC_OK)
            return login;
        std::fill_n(a, ShoesBarTextSize, Space);
        Block b{};
        if (int32_t read = ReadBLK(ShoesBarBlock, b.data()); read != KX720_RC_OK)
            return read;
        // Digits up to the first nibble that is not one; the rest stays spaces.
        for (int i = 0; i < 4; ++i) {
            const uint8_t high = b[i] >> 4, low = b[i] & 0x0F;
            if (high > 9)
                break;
            a[2 * i] = static_cast<uint8_t>('0' + high);
            if (low > 9)
                break;
            a[2 * i + 1] = static_cast<uint8_t>('0' + low);
        }
        return KX720_RC_OK;
    });
}

KX720_EXPORT int32_t KX720_CALL SetManagerCard(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t { return WriteManagerHandCode(CallerBytes::Raw(a, 2)); });
}

KX720_EXPORT int32_t KX720_CALL SetManageOpenID(uint8_t* a)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t {
        int32_t result;
        {
            ReaderClosedOnReturn closed;
            if (int32_t login = LoginCard(); login != KX720_RC_OK)
                return login;
            if (int32_t marked = RewriteManagerType(); marked != KX720_RC_OK)
                return marked;
            CallerBytes handData = CallerBytes::Reversed(a, WordSize);
            result = SendCommand(cmdWriteHandData, &handData, &handData, 3, StatusFirst);
        }
        if (result == KX720_RC_OK)
            RDSound(SoundWritten);
        return result;
    });
}

KX720_EXPORT int32_t KX720_CALL ChgCustomerID(int32_t /*ignored*/)
{
    return GuardedExport(KX720_RC_NO_READER,
                         [&]() -> int32_t { return OpenDevice() ? KX720_RC_OK : KX720_RC_NO_READER; });
}
