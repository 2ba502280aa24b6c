// The single-command exports on the wire, against the virtual reader.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "reader/include/kx720reader.h"
#include "reader/src/ReaderCore.h"
#include "tests/reader/ReaderCoreFixture.h"

namespace kx720 {
namespace {

using ByteVector = std::vector<uint8_t>;

// Sent as C[2..6] of the login. The command buffer is not cleared between commands, so these bytes
// show up again in whatever follows and sets fewer than five of its own.
const ByteVector LoginBytes(LoginCode, LoginCode + 5);

class PrimitiveCommandsTest : public ReaderCoreFixture {};

TEST_F(PrimitiveCommandsTest, ReadRfidLogsInThenHandsTheTagIdBackReversed)
{
    PlaceTag({0x11, 0x22, 0x33, 0x44});
    uint8_t card[4] = {};
    ASSERT_EQ(ReadRFID(card), KX720_RC_OK);
    EXPECT_EQ(ByteVector(card, card + 4), (ByteVector{0x44, 0x33, 0x22, 0x11}));

    const std::vector<Report> sent = Commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Bytes(sent[0], 0, 2), (ByteVector{1, cmdLogin}));
    EXPECT_EQ(Bytes(sent[0], 2, 5), LoginBytes);
    EXPECT_EQ(Bytes(sent[1], 0, 2), (ByteVector{1, cmdReadTagId}));
    EXPECT_EQ(Bytes(sent[1], 2, 5), LoginBytes) << "a command without parameters sends the login code on";
    EXPECT_EQ(Bytes(sent[1], 7, 13), ByteVector(13, 0));
}

TEST_F(PrimitiveCommandsTest, ReadRfidWithoutTagReturnsTwoPlusStatusAndTheReplyBytes)
{
    uint8_t card[4] = {9, 9, 9, 9};
    EXPECT_EQ(ReadRFID(card), KX720_RC_READER_STATUS + StatusNoTag);
    EXPECT_EQ(ByteVector(card, card + 4), ByteVector(4, 0));
}

TEST_F(PrimitiveCommandsTest, RefusedLoginReturnsThreeWhateverTheStatus)
{
    PlaceTag({1, 2, 3, 4});
    Reader().AnswerNextWithStatus(5);
    uint8_t card[4] = {9, 9, 9, 9};
    EXPECT_EQ(ReadRFID(card), KX720_RC_LOGIN_REFUSED);
    EXPECT_EQ(ByteVector(card, card + 4), ByteVector(4, 9)) << "the buffer is untouched";
    EXPECT_EQ(CommandCodes(), ByteVector{cmdLogin});
}

TEST_F(PrimitiveCommandsTest, ReaderRefusesCardCommandsWithTheWrongLoginCode)
{
    VirtualReaderOptions options;
    options.loginCode = {0, 0, 0, 0, 0};
    RestartReader(options);
    PlaceTag({1, 2, 3, 4});
    uint8_t key[4] = {};
    EXPECT_EQ(LoginCard(), KX720_RC_LOGIN_REFUSED);
    EXPECT_EQ(ReadKey(key), KX720_RC_LOGIN_REFUSED);
}

TEST_F(PrimitiveCommandsTest, EveryReaderExportReturnsOneWithoutReader)
{
    VirtualReaderOptions otherProduct;
    otherProduct.productId = 0x5751;
    RestartReader(otherProduct);
    uint8_t buffer[9] = {};
    const std::vector<std::pair<const char*, std::function<int32_t()>>> exports = {
        {"LoginCard", [] { return LoginCard(); }},
        {"GetReaderVersion", [&] { return GetReaderVersion(buffer); }},
        {"InitCard", [&] { return InitCard(buffer); }},
        {"ReadBLK", [&] { return ReadBLK(1, buffer); }},
        {"WriteBLK", [&] { return WriteBLK(1, buffer); }},
        {"ReadTrace", [&] { return ReadTrace(buffer); }},
        {"ReadKey", [&] { return ReadKey(buffer); }},
        {"WriteKEY", [&] { return WriteKEY(buffer); }},
        {"ReadRFID", [&] { return ReadRFID(buffer); }},
        {"WriteRFID", [&] { return WriteRFID(buffer); }},
        {"Read4100RFID", [&] { return Read4100RFID(buffer); }},
        {"Write4100RFID", [&] { return Write4100RFID(buffer); }},
        {"ReadTMID", [&] { return ReadTMID(buffer); }},
        {"RDSound", [] { return RDSound(SoundWritten); }},
    };
    for (const auto& [name, call] : exports)
        EXPECT_EQ(call(), KX720_RC_NO_READER) << name;
    EXPECT_EQ(OpenReader(1), 0);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(PrimitiveCommandsTest, MissingSocketMeansNoReader)
{
    SetEnvironment("KX720_VIRTUAL_READER", (Address() + ".absent").c_str());
    uint8_t card[4] = {};
    EXPECT_EQ(OpenReader(1), 0);
    EXPECT_EQ(ReadRFID(card), KX720_RC_NO_READER);
}

// One export with its wire bytes and what the caller's buffer holds afterwards.
struct PrimitiveCase {
    const char* name;
    std::function<int32_t(uint8_t*)> call;
    // Padded with zeros to the length of expectedBuffer before the call, so an empty list is
    // enough for a pure read.
    ByteVector bufferBefore;
    // Only as many bytes as are listed are compared, so a short list leaves the remaining ones
    // unchecked.
    ByteVector expectedCommand;  // C[0..6] of the last command
    ByteVector expectedBuffer;
};

TEST_F(PrimitiveCommandsTest, CommandBytesAndBufferOfEachExport)
{
    VirtualTag tag;
    tag.tagId = {0xA1, 0xA2, 0xA3, 0xA4};
    tag.key = {0x4B, 0x45, 0x59, 0x21};
    tag.trace = {0x71, 0x72, 0x73, 0x74};
    tag.id4100 = {0x41, 0x00, 0x00, 0x12, 0x34};
    tag.tmId = {1, 2, 3, 4, 5, 6, 7, 8};
    tag.blocks[7] = {0xB0, 0xB1, 0xB2, 0xB3};
    const ByteVector L = LoginBytes;
    const std::vector<PrimitiveCase> cases = {
        {"ReadKey", ReadKey, {}, {1, cmdReadKey, L[0], L[1], L[2], L[3], L[4]}, {0x4B, 0x45, 0x59, 0x21}},
        {"WriteKEY", WriteKEY, {5, 6, 7, 8}, {1, cmdWriteKey, 5, 6, 7, 8, L[4]}, {5, 6, 7, 8}},
        {"ReadTrace", ReadTrace, {}, {1, cmdReadTrace, L[0], L[1], L[2], L[3], L[4]}, {0x71, 0x72, 0x73, 0x74}},
        {"WriteRFID",
         WriteRFID,
         {0x11, 0x22, 0x33, 0x44},
         {1, cmdWriteTagId, 0x11, 0x22, 0x33, 0x44, L[4]},
         {0x44, 0x33, 0x22, 0x11}},
        {"Read4100RFID", Read4100RFID, {}, {1, cmdRead4100Id, 0}, {0x41, 0x00, 0x00, 0x12, 0x34}},
        {"Write4100RFID",
         Write4100RFID,
         {0x51, 0x52, 0x53, 0x54, 0x55},
         {1, cmdWrite4100Id, 0x51, 0x52, 0x53, 0x54, 0x55},
         {0x54, 0x53, 0x52, 0x51, 0x55}},
        {"ReadTMID", ReadTMID, {}, {1, cmdReadTmId, 0}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"InitCard",
         InitCard,
         {0xC1, 0xC2, 0xC3, 0xC4},
         {1, cmdInitCard, 0xC1, 0xC2, 0xC3, 0xC4, 0},
         {0xC1, 0xC2, 0xC3, 0xC4}},
        {"ReadBLK 7", [](uint8_t* a) { return ReadBLK(7, a); }, {}, {1, cmdReadBlock, 7}, {0xB0, 0xB1, 0xB2, 0xB3}},
        {"WriteBLK 263",
         [](uint8_t* a) { return WriteBLK(263, a); },
         {0xD1, 0xD2, 0xD3, 0xD4},
         {1, cmdWriteBlock, 7, 0xD1, 0xD2, 0xD3, 0xD4},
         {0xD1, 0xD2, 0xD3, 0xD4}},
        {"GetReaderVersion",
         GetReaderVersion,
         {},
         {1, cmdReadVersion, 0},
         {'K', 'X', '7', '2', '0', ' ', '1', '.', '0'}},
    };
    Reader().PlaceTag(tag);
    for (const PrimitiveCase& c : cases) {
        // Known bytes in C[2..6] first, so that what a command leaves alone shows.
        {
            ExportGuard guard;
            SetCommand(0, {0, 0, 0, 0, 0});
        }
        Reader().ClearTrace();
        ByteVector buffer = c.bufferBefore;
        buffer.resize(c.expectedBuffer.size());
        EXPECT_EQ(c.call(buffer.data()), KX720_RC_OK) << c.name;
        ASSERT_FALSE(Commands().empty()) << c.name;
        EXPECT_EQ(Bytes(Commands().back(), 0, c.expectedCommand.size()), c.expectedCommand) << c.name;
        EXPECT_EQ(buffer, c.expectedBuffer) << c.name;
    }
    EXPECT_EQ(Reader().Tag()->blocks[7], (std::array<uint8_t, 4>{0xD1, 0xD2, 0xD3, 0xD4}));
    EXPECT_EQ(Reader().Tag()->tagId, (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
}

TEST_F(PrimitiveCommandsTest, CardCommandWithoutTagReturnsTwoPlusStatusUnderEitherCheck)
{
    uint8_t buffer[8] = {};
    EXPECT_EQ(ReadKey(buffer), KX720_RC_READER_STATUS + StatusNoTag);    // EchoFirst
    EXPECT_EQ(WriteRFID(buffer), KX720_RC_READER_STATUS + StatusNoTag);  // StatusFirst
    EXPECT_EQ(ReadTMID(buffer), KX720_RC_READER_STATUS + StatusNoTag);   // reader shape
    EXPECT_EQ(ReadBLK(12, buffer), KX720_RC_READER_STATUS + StatusNoTag);
}

TEST_F(PrimitiveCommandsTest, RdSoundReturnsTheStatusByteWithoutTestingTheEcho)
{
    EXPECT_EQ(RDSound(SoundCleared), 0);
    EXPECT_EQ(Bytes(Commands().back(), 0, 3), (ByteVector{1, cmdSound, SoundCleared}));
    Reader().AnswerNextWithStatus(7);
    // The raw status comes back: 7, not 2 + 7 as from the card commands.
    EXPECT_EQ(RDSound(SoundWritten), 7);
}

TEST_F(PrimitiveCommandsTest, OpenReaderGreetsWithTheOpenedSound)
{
    EXPECT_EQ(OpenReader(1), 1);
    EXPECT_EQ(Bytes(Commands().back(), 0, 3), (ByteVector{1, cmdSound, SoundOpened}));
}

// Whether an export left the reader open: a bare exchange afterwards reaches the reader or not.
bool ReaderLeftOpen()
{
    // Goes through Exchange directly, because calling an export would open the reader again and
    // hide the state being tested.
    ExportGuard guard;
    SetCommand(cmdSound, {0});
    Exchange();
    // Without a connection no reply arrives, so the echo is missing from the report.
    return ReplyReport()[1] == cmdSound;
}

TEST_F(PrimitiveCommandsTest, ExportsLeaveTheReaderOpenOrClosedAsDocumented)
{
    PlaceTag({1, 2, 3, 4});
    uint8_t buffer[9] = {};
    const std::vector<std::pair<const char*, std::function<int32_t()>>> leaveOpen = {
        {"LoginCard", [] { return LoginCard(); }},
        {"GetReaderVersion", [&] { return GetReaderVersion(buffer); }},
        {"ReadBLK", [&] { return ReadBLK(1, buffer); }},
        {"WriteBLK", [&] { return WriteBLK(1, buffer); }},
        {"InitCard", [&] { return InitCard(buffer); }},
        {"OpenReader", [] { return OpenReader(1) == 1 ? KX720_RC_OK : KX720_RC_NO_READER; }},
    };
    const std::vector<std::pair<const char*, std::function<int32_t()>>> close = {
        {"ReadRFID", [&] { return ReadRFID(buffer); }},         {"ReadKey", [&] { return ReadKey(buffer); }},
        {"Read4100RFID", [&] { return Read4100RFID(buffer); }}, {"ReadTMID", [&] { return ReadTMID(buffer); }},
        {"RDSound", [] { return RDSound(SoundWritten); }},
    };
    for (const auto& [name, call] : leaveOpen) {
        EXPECT_EQ(call(), KX720_RC_OK) << name;
        EXPECT_TRUE(ReaderLeftOpen()) << name;
    }
    for (const auto& [name, call] : close) {
        EXPECT_EQ(call(), KX720_RC_OK) << name;
        EXPECT_FALSE(ReaderLeftOpen()) << name;
    }
}

TEST_F(PrimitiveCommandsTest, SilentReaderFailsTheLoginWithTwo)
{
    PlaceTag({1, 2, 3, 4});
    SilenceReader();
    uint8_t card[4] = {9, 9, 9, 9};
    EXPECT_EQ(ReadRFID(card), KX720_RC_NO_REPLY) << "the login gets no reply";
    EXPECT_EQ(ByteVector(card, card + 4), ByteVector(4, 9)) << "a failed login leaves the buffer alone";
    EXPECT_EQ(CommandCodes(), ByteVector{cmdLogin});
}

struct ParityCase {
    ByteVector data;
    // XOR of the four data bytes, both returned and stored in data[4]: 01 ^ 02 ^ 03 ^ 00 = 00.
    uint8_t xorByte;
    // Bit i is set when data[i] has an odd number of ones. For 01 02 03 00 those are bytes 0 and
    // 1, giving 0x03; 07 in byte 3 has three ones and gives 0x08.
    uint8_t parityBits;
};

TEST(DataParityCalcTest, XorAndOddParityBits)
{
    const ParityCase cases[] = {
        {{0x01, 0x02, 0x03, 0x00}, 0x00, 0x03},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0x00, 0x00},
        {{0x80, 0x00, 0x00, 0x00}, 0x80, 0x01},
        {{0x00, 0x00, 0x00, 0x07}, 0x07, 0x08},
    };
    for (const ParityCase& c : cases) {
        // The two result bytes start as 0xEE, which no case expects, so a result that was never
        // written would show.
        uint8_t data[6] = {c.data[0], c.data[1], c.data[2], c.data[3], 0xEE, 0xEE};
        EXPECT_EQ(DataParityCalc(data), c.xorByte);
        EXPECT_EQ(data[4], c.xorByte);
        EXPECT_EQ(data[5], c.parityBits);
    }
}

}  // namespace
}  // namespace kx720
