// Hand records, room message and the reader's clock, against the virtual reader.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reader/include/kx720reader.h"
#include "reader/src/ReaderCore.h"
#include "tests/reader/ReaderCoreFixture.h"
#include "tests/reader/CommandTestHelpers.h"

using namespace kx720;

namespace {

using Word = std::array<uint8_t, 4>;
using ByteList = std::vector<uint8_t>;

class HandRecordTest : public ReaderCoreFixture {
protected:
    // Puts a fresh tag on the reader and then clears the trace, so that a test sees only the
    // commands of the exports it calls. Call it again for each case that writes, or the previous
    // case's data stays on the tag.
    void PlaceHandTag(Word handData = {0x00, 0x12, 0xFF, 0x34})
    {
        VirtualTag tag;
        tag.tagId = {0x01, 0x02, 0x03, 0x04};
        tag.handData = handData;
        tag.handType = {0x05, 0x06, 0x07, 0x08};
        Reader().PlaceTag(tag);
        Reader().ClearTrace();
    }
    // Holds the reader's clock at one second count so that the converted time can be compared
    // exactly. The trace is cleared after the edit, leaving just the export's own commands.
    void StopReaderClock(uint32_t seconds)
    {
        Reader().EditModel([&](CardModel& model) { model.StopClock(seconds); });
        Reader().ClearTrace();
    }
    // Copies count bytes of the reply from index first on; both ends must lie within the report.
    // Hand data and hand type start at index 3, after report id, echo and status.
    static ByteList ReplyData(const Report& reply, int first, int count)
    {
        return ByteList(reply.begin() + first, reply.begin() + first + count);
    }
};

TEST_F(HandRecordTest, GetHandIdReturnsTheWholeHandRecordInReplyOrderAndGetRoomMesItsByte2)
{
    PlaceHandTag({0x00, 0x12, 0xFF, 0x34});
    Word hand{};
    ASSERT_EQ(GetHandId(hand.data()), KX720_RC_OK);
    EXPECT_EQ(hand, (Word{0x00, 0x12, 0xFF, 0x34}));
    EXPECT_EQ(CommandCodes(), (ByteList{cmdLogin, cmdReadHandData}));
    EXPECT_EQ(Bytes(Commands()[1], 2, 5), ByteList(LoginCode, LoginCode + 5)) << "login bytes carry over";
    uint8_t room = 0;
    ASSERT_EQ(GetRoomMes(&room), KX720_RC_OK);
    EXPECT_EQ(room, 0xFF);
}

TEST_F(HandRecordTest, GetHandIdFeedsSetCard2Unchanged)
{
    PlaceHandTag({0x00, 0x12, 0xFF, 0x34});
    Word hand{};
    ASSERT_EQ(GetHandId(hand.data()), KX720_RC_OK);
    ASSERT_EQ(SetCard2(hand.data()), KX720_RC_OK);
    // The issue command carries 0x02 at C[2] and then the hand record at C[3..6], in the same
    // order in which GetHandId returned it.
    EXPECT_EQ(Bytes(*CommandWithCode(Reader().Trace(), cmdIssue), 2, 5), (ByteList{0x02, 0x00, 0x12, 0xFF, 0x34}));
}

TEST_F(HandRecordTest, RecordExportsSendTheirCommandAndReturnTheReplyInOrder)
{
    struct Case {
        std::string name;
        int32_t (*call)(uint8_t*);
        uint8_t code;
        // Whether the command carries the caller's record in C[2..5]. The reading exports are not
        // checked for this.
        bool sends;
    };
    const std::vector<Case> cases = {
        {"GetHandId", GetHandId, cmdReadHandData, false},
        {"SetHandId", SetHandId, cmdWriteHandData, true},
        {"GetHandType", GetHandType, cmdReadHandType, false},
        {"SetHandType", SetHandType, cmdWriteHandType, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceHandTag();
        Word record{0x01, 0x02, 0x03, 0x04};
        ASSERT_EQ(c.call(record.data()), KX720_RC_OK);
        const auto trace = Reader().Trace();
        EXPECT_EQ(CommandCodes(), (ByteList{cmdLogin, c.code}));
        if (c.sends) {
            EXPECT_EQ(Bytes(*CommandWithCode(trace, c.code), 2, 4), (ByteList{0x01, 0x02, 0x03, 0x04}));
        }
        // The buffer serves both ways: even the writing exports overwrite the caller's record with
        // the four data bytes of the reply.
        EXPECT_EQ(ByteList(record.begin(), record.end()), ReplyData(*ReplyToCode(trace, c.code), 3, 4));
    }
    // SetHandType is the last case, so the tag still holds the type it wrote in place of the one
    // PlaceHandTag gave it.
    EXPECT_EQ(Reader().Tag()->handType, (Word{0x01, 0x02, 0x03, 0x04}));
}

// The write command carries all four bytes of the hand record, so the exports first read the
// record and then replace byte 2 alone. From 00 12 09 34, room 0x05 gives 00 12 05 34, and
// stopping the message gives 00 12 FF 34.
TEST_F(HandRecordTest, RoomMessageChangesOnlyByte2AndSounds)
{
    struct Case {
        std::string name;
        std::function<int32_t(uint8_t&)> call;
        ByteList written;
    };
    const std::vector<Case> cases = {
        {"SetRoomMes", [](uint8_t& room) { return SetRoomMes(&room); }, {0x00, 0x12, 0x05, 0x34}},
        {"StopRoomMes", [](uint8_t&) { return StopRoomMes(); }, {0x00, 0x12, 0xFF, 0x34}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceHandTag({0x00, 0x12, 0x09, 0x34});
        uint8_t room = 0x05;
        ASSERT_EQ(c.call(room), KX720_RC_OK);
        const auto trace = Reader().Trace();
        EXPECT_EQ(CommandCodes(), (ByteList{cmdLogin, cmdReadHandData, cmdWriteHandData, cmdSound}));
        EXPECT_EQ(Bytes(*CommandWithCode(trace, cmdWriteHandData), 2, 4), c.written);
        EXPECT_EQ(Commands().back()[2], SoundWritten);
        if (c.name == "SetRoomMes") {
            // Data starts at index 3 of the reply, so byte 2 of the record is at 5. The room
            // handed back is the one in the reader's answer to the write.
            EXPECT_EQ(room, ReplyToCode(trace, cmdWriteHandData)->at(5));
        }
        const Word stored = Reader().Tag()->handData;
        EXPECT_EQ(ByteList(stored.begin(), stored.end()), c.written);
    }
}

TEST_F(HandRecordTest, ARefusedRoomMessageStepWritesNothingFurtherAndStaysSilent)
{
    struct Case {
        uint8_t refused;
        ByteList codes;
    };
    const std::vector<Case> cases = {
        // A hand record that did not come back is not written back as zeros.
        {cmdReadHandData, {cmdLogin, cmdReadHandData}},
        {cmdWriteHandData, {cmdLogin, cmdReadHandData, cmdWriteHandData}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.refused));
        PlaceHandTag({0x00, 0x12, 0x09, 0x34});
        // The status is meant for the command with this code, so the login before it passes. Both
        // cases return 2 + 7 = 9, and only the list of commands sent tells which step was refused.
        Reader().AnswerNextWithStatus(7, c.refused);
        uint8_t room = 0x05;
        EXPECT_EQ(SetRoomMes(&room), 2 + 7);
        EXPECT_EQ(CommandCodes(), c.codes);
        EXPECT_EQ(Reader().Tag()->handData, (Word{0x00, 0x12, 0x09, 0x34}));
    }
}

TEST_F(HandRecordTest, RefusalsAndMissingReaderGiveTheirCodes)
{
    Reader().RemoveTag();
    Reader().ClearTrace();
    // The filler shows whether the buffer was written. A refusal still copies the reply's data
    // over it, while a missing reader, further down, leaves it as it was.
    Word hand{0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(GetHandId(hand.data()), 2 + StatusNoTag);
    EXPECT_EQ(ByteList(hand.begin(), hand.end()), ReplyData(*ReplyToCode(Reader().Trace(), cmdReadHandData), 3, 4));

    PlaceHandTag();
    // With no command code given, the refusal meets the first command sent, which is the login.
    Reader().AnswerNextWithStatus(9);
    EXPECT_EQ(StopRoomMes(), KX720_RC_LOGIN_REFUSED);

    RestartReader(ForeignReader());
    hand = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(GetHandId(hand.data()), KX720_RC_NO_READER);
    EXPECT_EQ(hand, (Word{0xEE, 0xEE, 0xEE, 0xEE}));
    uint8_t time[6]{};
    EXPECT_EQ(GetRTC(time), KX720_RC_NO_READER);
    EXPECT_EQ(SetRTC(0), KX720_RC_NO_READER);
}

// GetRTC and pbGetRTC show the reader's universal seconds in the workstation's zone; values from 2^31 on
// (2038) convert like any other.
TEST_F(HandRecordTest, ClockReadsInLocalTimeInEveryZoneAndPast2038)
{
    struct Case {
        const char* zone;
        uint32_t clock;
        // Year, month, day, hour, minute and second, two decimal digits to a byte; the year drops
        // its century.
        std::array<uint8_t, 6> bcd;
        int32_t getRtcResult;  // pbGetRTC always returns the status byte
    };
    // In these zone names the number is what must be added to local time to reach UTC, so CST-8 is
    // eight hours ahead and EST5 five behind. Midnight UTC on 2010-01-01 is therefore 08:00 in the
    // first row and 19:00 on 2009-12-31 in the second, where GetRTC reports KX720_RC_NO_REPLY yet
    // still fills in the time.
    const std::vector<Case> cases = {
        {"CST-8", 1262304000u, {0x10, 0x01, 0x01, 0x08, 0x00, 0x00}, KX720_RC_OK},       // 2010-01-01 00:00:00 UTC
        {"EST5", 1262304000u, {0x09, 0x12, 0x31, 0x19, 0x00, 0x00}, KX720_RC_NO_REPLY},  // before 2010 in local time
        {"CST-8", 0x80000000u, {0x38, 0x01, 0x19, 0x11, 0x14, 0x08}, KX720_RC_OK},       // 2038-01-19 03:14:08 UTC
        {"UTC0", 0xFFFFFFF0u, {0x06, 0x02, 0x07, 0x06, 0x28, 0x00}, KX720_RC_OK},        // 2106-02-07 06:28:00 UTC
    };
    PlaceHandTag();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.clock));
        // Must live until both exports have converted the time; the previous zone returns at the
        // end of each pass.
        const TimeZone zone(c.zone);
        StopReaderClock(c.clock);
        std::array<uint8_t, 6> time{};
        EXPECT_EQ(GetRTC(time.data()), c.getRtcResult);
        EXPECT_EQ(time, c.bcd);
        EXPECT_EQ(CommandCodes(), ByteList{cmdReadClock});

        // Exactly twelve digits with no room for a terminator, so the comparison gives the length
        // explicitly. The expected text has a thirteenth byte because snprintf writes one.
        char text[12];
        EXPECT_EQ(pbGetRTC(text), KX720_RC_OK);
        char expected[13];
        std::snprintf(expected, sizeof expected, "%02X%02X%02X%02X%02X%02X", c.bcd[0], c.bcd[1], c.bcd[2], c.bcd[3],
                      c.bcd[4], c.bcd[5]);
        EXPECT_EQ(std::string(text, 12), std::string(expected, 12));
    }
}

TEST_F(HandRecordTest, SetRtcSendsTheWorkstationTimeWhateverItsArgument)
{
    PlaceHandTag();
    // With the library's clock held still, the seconds sent can be compared exactly, and they show
    // that the argument 12345 was not used.
    StopWorkstationClock();
    EXPECT_EQ(SetRTC(12345), KX720_RC_OK);
    ASSERT_EQ(CommandCodes(), ByteList{cmdWriteClock});
    const Report sent = Commands()[0];
    // The seconds travel low byte first in C[2..5]: 1,700,000,000 is 0x6553F100 and goes out as 00
    // F1 53 65. The top byte is made unsigned before the shift because from 0x80 on it would reach
    // the sign bit of an int.
    const uint32_t seconds = sent[2] | sent[3] << 8 | sent[4] << 16 | static_cast<uint32_t>(sent[5]) << 24;
    EXPECT_EQ(seconds, FixedWorkstationTime);
}

}  // namespace
