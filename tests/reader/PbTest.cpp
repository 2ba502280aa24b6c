// The hexadecimal-text family against the virtual reader, and the text conversion it rests on.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "reader/include/kx720reader.h"
#include "reader/src/CallerBytes.h"
#include "reader/src/ReaderCore.h"
#include "tests/reader/ReaderCoreFixture.h"
#include "tests/reader/CommandTestHelpers.h"

using namespace kx720;

namespace {

using Word = std::array<uint8_t, 4>;
using ByteList = std::vector<uint8_t>;

// Holds the locker text in these tests. Digits such as "123 " mark a locker in use, and four
// spaces are what freeing it leaves behind.
constexpr uint8_t LockerBlock = 12;

// Builds expected text without CallerBytes, so the code under test is not compared with itself.
// The pair buffer has room for two digits and the terminator snprintf adds.
std::string Hex(const uint8_t* bytes, int count)
{
    std::string text;
    char pair[3];
    for (int i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// Each character is tried as the low digit behind a '0', so the byte read back equals that digit's
// value: "0a" gives 10, "0G" gives 0.
TEST(HexText, DigitsOfEitherCaseCountAndEverythingElseIsZero)
{
    // The zero cases include the direct neighbours of the valid ranges: '/' and ':' around the
    // digits, '@' and '`' just before the letters, 'G' and 'g' just after them. '\xC3' is negative
    // where char is signed.
    const std::vector<std::pair<char, int>> cases = {
        {'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15}, {'G', 0},    {'g', 0},
        {' ', 0}, {'/', 0}, {':', 0},  {'@', 0},  {'`', 0},  {'\0', 0}, {'\xC3', 0},
    };
    for (const auto& [c, value] : cases) {
        const char text[2] = {'0', c};
        EXPECT_EQ(CallerBytes::Hex(text, 1).Get(0), value) << int(c);
    }
}

TEST(HexText, ReadsPairsByPositionAndWritesUpperCase)
{
    // An invalid digit counts as zero in its own place and shifts nothing: "z3" is 0x03 and "--"
    // is 0x00.
    char text[8] = {'1', 'a', '2', 'B', 'z', '3', '-', '-'};
    CallerBytes bytes = CallerBytes::Hex(text, 4);
    EXPECT_EQ((ByteList{bytes.Get(0), bytes.Get(1), bytes.Get(2), bytes.Get(3)}), (ByteList{0x1A, 0x2B, 0x03, 0x00}));
    const uint8_t values[4]{0x0A, 0xBC, 0xFF, 0x00};
    bytes.PutAll(values);
    EXPECT_EQ(std::string(text, 8), "0ABCFF00");
}

TEST(HexText, ReversedBytesMirrorTheBuffer)
{
    uint8_t buffer[4]{1, 2, 3, 4};
    CallerBytes bytes = CallerBytes::Reversed(buffer, 4);
    EXPECT_EQ(bytes.Get(0), 4);
    // Index 0 of the reversed view is the last byte of the buffer, for writing as well as reading,
    // so the 9 lands in buffer[3].
    bytes.Put(0, 9);
    EXPECT_EQ(buffer[3], 9);
}

class PbTest : public ReaderCoreFixture {
protected:
    // Puts a tag with known records on the reader; adjust may change them before it is placed.
    // Byte 2 of handData, here 0x09, is the room byte that the room tests read or replace.
    VirtualTag PlaceTestTag(const std::function<void(VirtualTag&)>& adjust = {})
    {
        VirtualTag tag;
        tag.tagId = {0x0A, 0x1B, 0x2C, 0x3D};
        tag.handData = {0x00, 0x12, 0x09, 0x34};
        tag.handType = {0x05, 0x06, 0x07, 0x08};
        if (adjust)
            adjust(tag);
        Reader().PlaceTag(tag);
        // Without this, a second placement within one test would leave the earlier commands in
        // what CommandCodes and CommandWithCode return.
        Reader().ClearTrace();
        return tag;
    }
    // The index counts from the start of the report, so first = 3 is the first data byte, behind
    // the report number, the echoed code and the status. A reply to this code must be in the
    // trace, because the result is dereferenced without a check.
    std::string ReplyHex(uint8_t code, int first, int count)
    {
        return Hex(ReplyToCode(Reader().Trace(), code)->data() + first, count);
    }
};

TEST_F(PbTest, PbReadRfidGivesReplyOrderWhereReadRfidReverses)
{
    PlaceTestTag();
    char text[8];
    ASSERT_EQ(pbReadRFID(text), KX720_RC_OK);
    EXPECT_EQ(std::string(text, 8), "0A1B2C3D");
    Word card{};
    ASSERT_EQ(ReadRFID(card.data()), KX720_RC_OK);
    EXPECT_EQ(card, (Word{0x3D, 0x2C, 0x1B, 0x0A}));
}

TEST_F(PbTest, PbSetCardReadsHexByPositionAndSendsItInTextOrder)
{
    const std::vector<std::pair<std::string, ByteList>> cases = {
        {"1a2B3c4D", {0x1A, 0x2B, 0x3C, 0x4D}},
        {"1G2H3I4J", {0x10, 0x20, 0x30, 0x40}},
        {"zz  ffFF", {0x00, 0x00, 0xFF, 0xFF}},
    };
    for (const auto& [input, sent] : cases) {
        SCOPED_TRACE(input);
        PlaceTestTag();
        char text[8];
        input.copy(text, 8);
        ASSERT_EQ(pbSetCard(text), KX720_RC_OK);
        const Report issue = *CommandWithCode(Reader().Trace(), cmdIssue);
        EXPECT_EQ(issue[2], 1);
        EXPECT_EQ(Bytes(issue, 3, 4), sent);
        EXPECT_EQ(std::string(text, 8), ReplyHex(cmdIssue, 3, 4));
        EXPECT_EQ(CommandCodes(), (ByteList{cmdLogin, cmdIssue, cmdWriteBlock, cmdSound}));
        EXPECT_EQ(CommandWithCode(Reader().Trace(), cmdWriteBlock)->at(2), 13);
    }
}

TEST_F(PbTest, PbSetCardAndRoomSendsTextOrderAndReturnsTheStoredRoomByte)
{
    PlaceTestTag();
    char text[8], room[2] = {'0', 'b'};
    std::string("11223344").copy(text, 8);
    ASSERT_EQ(pbSetCardAndRoom(text, room), KX720_RC_OK);
    const auto trace = Reader().Trace();
    EXPECT_EQ(Bytes(*CommandWithCode(trace, cmdIssue), 3, 4), (ByteList{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(Bytes(*CommandWithCode(trace, cmdWriteHandData), 2, 4), (ByteList{0x00, 0x12, 0x0B, 0x34}));
    EXPECT_EQ(std::string(text, 8), ReplyHex(cmdIssue, 3, 4));
    EXPECT_EQ(std::string(room, 2), ReplyHex(cmdWriteHandData, 5, 1));
}

TEST_F(PbTest, PbClearCardGivesReplyOrderAndLeavesTheLockerWhereClearCardFreesIt)
{
    const Word locker{'1', '2', '3', ' '};
    PlaceTestTag([&](VirtualTag& tag) {
        tag.issueMode = 1;
        tag.blocks[LockerBlock] = locker;
    });
    char text[8];
    ASSERT_EQ(pbClearCard(text), KX720_RC_OK);
    EXPECT_EQ(std::string(text, 8), ReplyHex(cmdClear, 3, 4));
    EXPECT_EQ(CommandCodes(), (ByteList{cmdLogin, cmdClear, cmdSound}));
    EXPECT_EQ(Commands().back()[2], SoundCleared);
    EXPECT_EQ(Reader().Tag()->blocks[LockerBlock], locker);

    PlaceTestTag([&](VirtualTag& tag) { tag.blocks[LockerBlock] = locker; });
    Word card{};
    ASSERT_EQ(ClearCard(card.data()), KX720_RC_OK);
    EXPECT_EQ(Reader().Tag()->blocks[LockerBlock], (Word{' ', ' ', ' ', ' '}));
}

TEST_F(PbTest, PbClearCardExtGivesTheClearedCardNumberOrEightSpaces)
{
    PlaceTestTag([](VirtualTag& tag) { tag.blocks[LockerBlock] = {'1', '2', '3', ' '}; });
    char text[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(pbClearCardExt(text), KX720_RC_LOCKER_IN_USE);
    EXPECT_EQ(std::string(text, 8), "        ");

    PlaceTestTag();
    ASSERT_EQ(pbClearCardExt(text), KX720_RC_OK);
    const Report reply = *ReplyToCode(Reader().Trace(), cmdClear);
    const uint8_t reversed[4]{reply[6], reply[5], reply[4], reply[3]};
    EXPECT_EQ(std::string(text, 8), Hex(reversed, 4));
}

TEST_F(PbTest, HandRecordMembersExchangeHexText)
{
    struct Case {
        std::string name;
        std::function<int32_t(char*)> call;
        uint8_t code;
        int width;            // characters
        std::string written;  // C[2..5] as hex; empty when nothing is sent
        bool textIsReply;     // false: the text stays as given
    };
    const std::vector<Case> cases = {
        {"pbGetHandId", pbGetHandId, cmdReadHandData, 8, "", true},
        {"pbSetHandId", pbSetHandId, cmdWriteHandData, 8, "A1B2C3D4", true},
        {"pbGetHandType", pbGetHandType, cmdReadHandType, 8, "", true},
        {"pbSetHandType", pbSetHandType, cmdWriteHandType, 8, "A1B2C3D4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceTestTag();
        char text[8];
        std::string("a1b2c3d4").copy(text, 8);
        ASSERT_EQ(c.call(text), KX720_RC_OK);
        EXPECT_EQ(CommandCodes(), (ByteList{cmdLogin, c.code}));
        if (!c.written.empty()) {
            EXPECT_EQ(Hex(CommandWithCode(Reader().Trace(), c.code)->data() + 2, 4), c.written);
        }
        EXPECT_EQ(std::string(text, 8), c.textIsReply ? ReplyHex(c.code, 3, 4) : "a1b2c3d4");
    }
    PlaceTestTag();
    char room[2];
    ASSERT_EQ(pbGetRoomMes(room), KX720_RC_OK);
    EXPECT_EQ(std::string(room, 2), "09");
}

TEST_F(PbTest, PbSetRoomMesWithFfEqualsPbStopRoomMesAndNeitherSounds)
{
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "pbStopRoomMes" : "pbSetRoomMes");
        PlaceTestTag();
        char room[2] = {'f', 'f'};
        ASSERT_EQ(stop ? pbStopRoomMes() : pbSetRoomMes(room), KX720_RC_OK);
        EXPECT_EQ(CommandCodes(), (ByteList{cmdLogin, cmdReadHandData, cmdWriteHandData}));
        EXPECT_EQ(Bytes(*CommandWithCode(Reader().Trace(), cmdWriteHandData), 2, 4),
                  (ByteList{0x00, 0x12, 0xFF, 0x34}));
        if (!stop) {
            EXPECT_EQ(std::string(room, 2), "FF");
        }
    }
}

TEST_F(PbTest, PbSetManagerCardWritesHandDataBytes0And1FromText)
{
    PlaceTestTag([](VirtualTag& tag) { tag.handType[2] = 0x90; });
    char text[4] = {'1', '2', 'a', 'b'};
    ASSERT_EQ(PbSetManagerCard(text), KX720_RC_OK);
    EXPECT_EQ(Reader().Tag()->handData, (Word{0x12, 0xAB, 0x09, 0x34}));
    EXPECT_EQ(std::string(text, 4), ReplyHex(cmdWriteHandData, 3, 2));

    PlaceTestTag();
    EXPECT_EQ(PbSetManagerCard(text), 11);
}

TEST_F(PbTest, PbRead4100RfidGivesTenHexCharacters)
{
    PlaceTestTag([](VirtualTag& tag) { tag.id4100 = {0x01, 0xAB, 0x02, 0xCD, 0x03}; });
    char text[10];
    ASSERT_EQ(pbRead4100RFID(text), KX720_RC_OK);
    EXPECT_EQ(std::string(text, 10), "01AB02CD03");
    EXPECT_EQ(CommandCodes(), ByteList{cmdRead4100Id});
}

TEST_F(PbTest, PbGetRtcReturnsTheStatusWithoutAYearTest)
{
    PlaceTestTag();
    Reader().EditModel([](CardModel& model) { model.SetClock(946684800u); });  // 2000-01-01 00:00:00 UTC
    const TimeZone utc("UTC0");
    char text[12];
    EXPECT_EQ(pbGetRTC(text), KX720_RC_OK);
    EXPECT_EQ(std::string(text, 8), "00010100");

    // A silent reader leaves a zero reply: time 0 in local time, and status 0.
    SilenceReader();
    EXPECT_EQ(pbGetRTC(text), KX720_RC_OK);
    EXPECT_EQ(std::string(text, 12), "700101000000");
}

TEST_F(PbTest, PbSetRtcIgnoresItsTextAndSetsTheWorkstationTime)
{
    PlaceTestTag();
    const char text[12] = {'9', '9', '1', '2', '3', '1', '2', '3', '5', '9', '5', '9'};
    StopWorkstationClock();
    EXPECT_EQ(pbSetRTC(text), KX720_RC_OK);
    const Report sent = Commands().at(0);
    const uint32_t seconds = sent[2] | sent[3] << 8 | sent[4] << 16 | static_cast<uint32_t>(sent[5]) << 24;
    EXPECT_EQ(seconds, FixedWorkstationTime);
}

TEST_F(PbTest, FailuresLeaveInputTextAloneUntilTheCommandIsAnswered)
{
    PlaceTestTag();
    Reader().AnswerNextWithStatus(1);
    char text[8];
    std::string("1a2B3c4D").copy(text, 8);
    EXPECT_EQ(pbSetCard(text), KX720_RC_LOGIN_REFUSED);
    EXPECT_EQ(std::string(text, 8), "1a2B3c4D");

    Reader().RemoveTag();
    Reader().ClearTrace();
    EXPECT_EQ(pbGetHandId(text), 2 + StatusNoTag);
    EXPECT_EQ(std::string(text, 8), ReplyHex(cmdReadHandData, 3, 4)) << "written before the reply is judged";

    RestartReader(ForeignReader());
    std::string("1a2B3c4D").copy(text, 8);
    char id4100[10] = {'k', 'e', 'e', 'p', ' ', ' ', ' ', ' ', ' ', ' '};
    char clock[12] = {'k', 'e', 'e', 'p'};
    EXPECT_EQ(pbReadRFID(text), KX720_RC_NO_READER);
    EXPECT_EQ(pbRead4100RFID(id4100), KX720_RC_NO_READER);
    EXPECT_EQ(pbGetRTC(clock), KX720_RC_NO_READER);
    EXPECT_EQ(std::string(text, 8), "1a2B3c4D");
    EXPECT_EQ(std::string(id4100, 4), "keep");
    EXPECT_EQ(std::string(clock, 4), "keep");
}

}  // namespace
