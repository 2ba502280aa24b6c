// Issuing and clearing tags, the locker and shoe-bar blocks and manager tags, against the virtual reader.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "reader/include/kx720reader.h"
#include "reader/src/IssueCommands.h"
#include "reader/src/ReaderCore.h"
#include "tests/reader/ReaderCoreFixture.h"
#include "tests/reader/CommandTestHelpers.h"

using namespace kx720;

namespace {

using Word = std::array<uint8_t, 4>;
using ByteList = std::vector<uint8_t>;

constexpr uint8_t LockerBlock = 12, ShoesBarBlock = 13;
// A locker block of four spaces is what the clearing exports write to mark the locker as free.
constexpr Word Spaces{0x20, 0x20, 0x20, 0x20};

// Helpers for tests that place a tag, call an export and then compare three things: the commands
// sent, the bytes handed back and what the tag holds afterwards.
class IssueTest : public ReaderCoreFixture {
protected:
    // A tag with a known identity and hand record, placed on the reader with an empty trace.
    VirtualTag PlaceTestTag(const std::function<void(VirtualTag&)>& adjust = {})
    {
        VirtualTag tag;
        tag.tagId = {0x01, 0x02, 0x03, 0x04};
        tag.handData = {0x00, 0x12, 0xFF, 0x34};
        // Runs after the defaults are set and before the tag is placed, so a test can override any
        // field, the id and hand record included.
        if (adjust)
            adjust(tag);
        Reader().PlaceTag(tag);
        // The trace starts empty here, so the command lists that tests compare hold only what the
        // export under test has sent.
        Reader().ClearTrace();
        // The copy shows the tag as it was before the call, for tests that check that nothing was
        // changed.
        return tag;
    }
    // Reads what the tag stores now, not what was sent, and needs a tag on the reader.
    Word Block(int number) { return Reader().Tag()->blocks[number]; }
    // Dereferences the lookup, so it may be used only once an issue command has been answered.
    Report IssueReply() { return *ReplyToCode(Reader().Trace(), cmdIssue); }
    ByteList WrittenBlock(int number)
    {
        // Finds the first write to the given block and returns its data, bytes 3 to 6. An empty
        // list means that the block was not written.
        for (const Report& c : Reader().Commands())
            if (c[1] == cmdWriteBlock && c[2] == number)
                return Bytes(c, 3, 4);
        return {};
    }
    // Returns count bytes from index first. The range must lie within the report, as it is not
    // checked.
    ByteList ReplyData(const Report& reply, int first, int count)
    {
        return ByteList(reply.begin() + first, reply.begin() + first + count);
    }
    static ByteList Reversed(ByteList bytes) { return ByteList(bytes.rbegin(), bytes.rend()); }
};

// Byte 2 holds 0x90, the value SetManagerCard also puts there when it rewrites the type. The
// manager exports refuse the default tag but accept this one.
void MakeManagerTag(VirtualTag& tag)
{
    tag.handType = {0xA1, 0xA2, 0x90, 0xA4};
}

// One export call with the command codes it should send, in order.
struct SequenceCase {
    std::string name;
    std::function<int32_t()> call;
    ByteList codes;
};

TEST_F(IssueTest, EachExportSendsItsCommandsInOrderAndSucceeds)
{
    // Static, so that the lambdas below can use these buffers without capturing them.
    static Word card{}, locker{};
    static uint8_t room = 0x07, password[8]{}, code2[2]{0x12, 0x34};
    // Two zero bytes ask for a generated password.
    static const uint8_t noPassword[2]{0, 0};
    // The codes are 7A login, 91 issue, 8E clear, 6D write block, 6E read block, 65 and 6A read
    // and write hand data, 66 and 6B read and write hand type, and 6F sound. ClearCardExt logs in
    // twice: once to read the locker and again for the clearing itself.
    const std::vector<SequenceCase> cases = {
        {"SetCard", [] { return SetCard(card.data()); }, {0x7A, 0x91, 0x6D, 0x6F}},
        {"SetCardWithShoesBarPwd",
         [] { return SetCardWithShoesBarPwd(card.data(), noPassword); },
         {0x7A, 0x91, 0x6D, 0x6F}},
        {"SetCardAndRoom", [] { return SetCardAndRoom(card.data(), &room); }, {0x7A, 0x91, 0x65, 0x6A, 0x6D, 0x6F}},
        {"SetCard2", [] { return SetCard2(card.data()); }, {0x7A, 0x91, 0x6F}},
        {"ClearCard", [] { return ClearCard(card.data()); }, {0x7A, 0x8E, 0x6D, 0x6F}},
        {"ClearCard2", [] { return ClearCard2(card.data()); }, {0x7A, 0x8E, 0x6F}},
        {"ClearCardExt", [] { return ClearCardExt(card.data()); }, {0x7A, 0x6E, 0x7A, 0x8E, 0x6D, 0x6F}},
        {"ReadLocker", [] { return ReadLocker(locker.data()); }, {0x7A, 0x6E}},
        {"GetShoesBarPassword", [] { return GetShoesBarPassword(password); }, {0x7A, 0x6E}},
        {"SetManagerCard", [] { return SetManagerCard(code2); }, {0x7A, 0x66, 0x6B, 0x65, 0x6A, 0x6F}},
        {"SetManageOpenID", [] { return SetManageOpenID(card.data()); }, {0x7A, 0x66, 0x6B, 0x6A, 0x6F}},
        {"ChgCustomerID", [] { return ChgCustomerID(0); }, {}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Exports write their reply into this buffer, so it is refilled lest a case start from the
        // previous one's result.
        card = {0x11, 0x22, 0x33, 0x44};
        // Each case gets a manager tag, which the ordinary exports accept too, so one table can
        // cover both kinds.
        PlaceTestTag(MakeManagerTag);
        EXPECT_EQ(c.call(), KX720_RC_OK);
        EXPECT_EQ(CommandCodes(), c.codes);
    }
}

TEST_F(IssueTest, SetCard2SendsTheBytesInOrderAndReturnsTheReplyInOrder)
{
    PlaceTestTag();
    Word card{0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(SetCard2(card.data()), KX720_RC_OK);
    // Byte 2 of the issue command is the mode, 2 for SetCard2, and the caller's bytes follow in
    // the order given.
    EXPECT_EQ(Bytes(*CommandWithCode(Reader().Trace(), cmdIssue), 2, 5), (ByteList{0x02, 0x11, 0x22, 0x33, 0x44}));
    // Data in a reply begins at byte 3, the same place as in a command.
    EXPECT_EQ(ByteList(card.begin(), card.end()), ReplyData(IssueReply(), 3, 4));
    EXPECT_EQ(Reader().Tag()->issueMode, 2);
    EXPECT_EQ(Bytes(Commands().back(), 1, 2), (ByteList{cmdSound, SoundWritten}));
}

TEST_F(IssueTest, SetCardSendsTheBytesReversedAndWritesAShoesBarPasswordFromTheIssueReply)
{
    PlaceTestTag();
    Word card{0x11, 0x22, 0x33, 0x44};
    // Must come before the export: the password depends on the time, and the expected one below is
    // worked out for FixedWorkstationTime.
    StopWorkstationClock();
    ASSERT_EQ(SetCard(card.data()), KX720_RC_OK);
    // SetCard differs from SetCard2 in both respects: the mode is 1 and the bytes go out last
    // first. The reply is turned round again on its way back to the caller.
    EXPECT_EQ(Bytes(*CommandWithCode(Reader().Trace(), cmdIssue), 2, 5), (ByteList{0x01, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(ByteList(card.begin(), card.end()), Reversed(ReplyData(IssueReply(), 3, 4)));
    // The password depends on the second the issue was answered in.
    const ByteList written = WrittenBlock(ShoesBarBlock);
    const auto expected = MakeShoesBarPassword(IssueReply().data(), FixedWorkstationTime);
    EXPECT_EQ(written, ByteList(expected.begin(), expected.end()));
    // The write is checked on the wire above and here in the tag's own memory.
    const Word stored = Block(ShoesBarBlock);
    EXPECT_EQ(ByteList(stored.begin(), stored.end()), written);
}

TEST_F(IssueTest, SetCardWithShoesBarPwdTakesTheGivenPasswordOrRefusesANonBcdByte)
{
    struct Case {
        std::array<uint8_t, 2> password;
        int32_t result;
        ByteList block13;  // empty: left as it was
    };
    // The limit applies to the whole byte, not to each digit: 0x1A is 26 and below 0x99, which is
    // 153, so it passes, while 0x9A is 154 and is refused. Accepted passwords fill the first two
    // bytes of the block, and 0xFF the other two.
    const std::vector<Case> cases = {
        {{0x12, 0x34}, KX720_RC_OK, {0x12, 0x34, 0xFF, 0xFF}},
        {{0x1A, 0x00}, KX720_RC_OK, {0x1A, 0x00, 0xFF, 0xFF}},  // not above 0x99: taken unchanged
        {{0x99, 0x99}, KX720_RC_OK, {0x99, 0x99, 0xFF, 0xFF}},
        {{0x9A, 0x00}, KX720_RC_BAD_SHOES_BAR_PASSWORD, {}},
        {{0x00, 0xA0}, KX720_RC_BAD_SHOES_BAR_PASSWORD, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(ByteList(c.password.begin(), c.password.end())));
        // The block starts with 0x55 bytes, which no row writes, so an untouched block can be told
        // from a written one.
        PlaceTestTag([](VirtualTag& tag) { tag.blocks[ShoesBarBlock] = {0x55, 0x55, 0x55, 0x55}; });
        Word card{0x11, 0x22, 0x33, 0x44};
        EXPECT_EQ(SetCardWithShoesBarPwd(card.data(), c.password.data()), c.result);
        // A refused password therefore does not undo the issue: the tag is left in mode 1 with its
        // old block 13.
        EXPECT_EQ(Reader().Tag()->issueMode, 1) << "the tag is issued before the password is judged";
        const Word block = Block(ShoesBarBlock);
        const ByteList unchanged{0x55, 0x55, 0x55, 0x55};
        EXPECT_EQ(ByteList(block.begin(), block.end()), c.block13.empty() ? unchanged : c.block13);
    }
}

TEST_F(IssueTest, SetCardWithShoesBarPwdGeneratesAPasswordWhenBothBytesAreZero)
{
    PlaceTestTag();
    Word card{0x11, 0x22, 0x33, 0x44};
    const uint8_t none[2]{0, 0};
    ASSERT_EQ(SetCardWithShoesBarPwd(card.data(), none), KX720_RC_OK);
    // The clock runs freely here, so only the form of the password is checked: two bytes of
    // decimal digits, then 0xFF twice.
    const ByteList written = WrittenBlock(ShoesBarBlock);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[2], 0xFF);
    EXPECT_EQ(written[3], 0xFF);
    for (int i = 0; i < 2; ++i) {
        EXPECT_LE(written[i] >> 4, 9);
        EXPECT_LE(written[i] & 0x0F, 9);
    }
}

TEST_F(IssueTest, SetCardAndRoomReplacesOnlyTheRoomByteAndDerivesThePasswordFromTheRoomWrite)
{
    PlaceTestTag();
    Word card{0x11, 0x22, 0x33, 0x44};
    uint8_t room = 0x05;
    // The password is again compared with one computed for a fixed time, so the clock is stopped
    // before the call.
    StopWorkstationClock();
    ASSERT_EQ(SetCardAndRoom(card.data(), &room), KX720_RC_OK);
    const auto trace = Reader().Trace();
    // The hand-data read still carries mode 1 and the issue bytes in C[2..6].
    EXPECT_EQ(Bytes(*CommandWithCode(trace, cmdReadHandData), 2, 5), (ByteList{0x01, 0x44, 0x33, 0x22, 0x11}));
    const Report roomWrite = *CommandWithCode(trace, cmdWriteHandData);
    // The tag's hand data 00 12 FF 34 goes back with byte 2 changed from FF to the room 05. The
    // final 0x11 is left over from the issue command, because the write sets only four bytes.
    EXPECT_EQ(Bytes(roomWrite, 2, 5), (ByteList{0x00, 0x12, 0x05, 0x34, 0x11}));
    const Report roomReply = *ReplyToCode(trace, cmdWriteHandData);
    // Reply data starts at byte 3, so the room, byte 2 of the hand data, is at index 5.
    EXPECT_EQ(room, roomReply[5]);
    EXPECT_EQ(Reader().Tag()->handData, (Word{0x00, 0x12, 0x05, 0x34}));
    // Here the password comes from the reply to the room write, the last one before block 13 is
    // written, and not from the issue reply as in SetCard.
    const auto expected = MakeShoesBarPassword(roomReply.data(), FixedWorkstationTime);
    EXPECT_EQ(WrittenBlock(ShoesBarBlock), ByteList(expected.begin(), expected.end()));
}

TEST_F(IssueTest, ClearCardCarriesLoginBytesReturnsTheCardNumberReversedAndFreesTheLocker)
{
    PlaceTestTag([](VirtualTag& tag) {
        tag.issueMode = 2;
        tag.blocks[LockerBlock] = {'1', '2', '3', ' '};
    });
    Word card{};
    ASSERT_EQ(ClearCard(card.data()), KX720_RC_OK);
    const auto trace = Reader().Trace();
    const Report clear = *CommandWithCode(trace, cmdClear);
    EXPECT_EQ(clear[2], 1);
    // Clearing sets only the mode in byte 2. The login had placed its code from byte 2 on, so
    // bytes 3 to 6 still hold LoginCode[1] to LoginCode[4].
    EXPECT_EQ(Bytes(clear, 3, 4), ByteList(LoginCode + 1, LoginCode + 5));
    // The number in the reply is handed over reversed, as SetCard does.
    EXPECT_EQ(ByteList(card.begin(), card.end()), Reversed(ReplyData(*ReplyToCode(trace, cmdClear), 3, 4)));
    EXPECT_EQ(Block(LockerBlock), Spaces);
    EXPECT_EQ(Reader().Tag()->issueMode, 0);
    EXPECT_EQ(Bytes(Commands().back(), 1, 2), (ByteList{cmdSound, SoundCleared}));
}

TEST_F(IssueTest, ClearCard2UsesMode2AndLeavesTheLockerAlone)
{
    PlaceTestTag([](VirtualTag& tag) {
        tag.issueMode = 2;
        tag.blocks[LockerBlock] = {'1', '2', '3', ' '};
    });
    Word card{};
    ASSERT_EQ(ClearCard2(card.data()), KX720_RC_OK);
    const auto trace = Reader().Trace();
    // The mode byte is the difference on the wire: 2 here, 1 for ClearCard.
    EXPECT_EQ(CommandWithCode(trace, cmdClear)->at(2), 2);
    EXPECT_EQ(ByteList(card.begin(), card.end()), Reversed(ReplyData(*ReplyToCode(trace, cmdClear), 3, 4)));
    // Without a block write, the locker text 123 survives although the tag itself has been
    // cleared.
    EXPECT_EQ(Block(LockerBlock), (Word{'1', '2', '3', ' '}));
}

TEST_F(IssueTest, ClearCardExtClearsOnlyAFreeLocker)
{
    struct Case {
        Word locker;
        int32_t result;
    };
    // In the third row three leading zeros count as free even with an x in the last byte. In the
    // last row one zero among spaces is neither all zeros nor all spaces, so the locker counts as
    // in use.
    const std::vector<Case> cases = {
        {{'1', '2', '3', ' '}, KX720_RC_LOCKER_IN_USE},
        {{'1', ' ', ' ', ' '}, KX720_RC_OK},  // byte 0 may hold anything when the rest are spaces
        {{0x00, 0x00, 0x00, 'x'}, KX720_RC_OK},
        {{0x20, 0x20, 0x00, 0x20}, KX720_RC_LOCKER_IN_USE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(ByteList(c.locker.begin(), c.locker.end())));
        PlaceTestTag([&](VirtualTag& tag) {
            tag.issueMode = 2;
            tag.blocks[LockerBlock] = c.locker;
        });
        // The 0xEE filling shows whether the export wrote to the buffer: a locker in use must
        // leave it as it is.
        Word card{0xEE, 0xEE, 0xEE, 0xEE};
        ASSERT_EQ(ClearCardExt(card.data()), c.result);
        if (c.result == KX720_RC_OK) {
            EXPECT_EQ(ByteList(card.begin(), card.end()),
                      Reversed(ReplyData(*ReplyToCode(Reader().Trace(), cmdClear), 3, 4)));
            EXPECT_EQ(Block(LockerBlock), Spaces);
            EXPECT_EQ(Reader().Tag()->issueMode, 0);
        } else {
            EXPECT_EQ(CommandCodes(), (ByteList{0x7A, 0x6E})) << "a locker in use leaves the tag alone";
            EXPECT_EQ(Block(LockerBlock), c.locker);
            EXPECT_EQ(card, (Word{0xEE, 0xEE, 0xEE, 0xEE}));
        }
    }
}

TEST_F(IssueTest, ReadLockerGivesUpToThreeCharactersThenASpace)
{
    // Three leading zeros or three leading spaces give four spaces. Otherwise the first three
    // bytes are copied as they are, including a zero as in 41 42 00, and the fourth is replaced by
    // a space whatever the block holds.
    const std::vector<std::pair<Word, Word>> cases = {
        {{0x00, 0x00, 0x00, 0x00}, Spaces},
        {{0x20, 0x20, 0x20, 0x41}, Spaces},
        {{0x41, 0x42, 0x00, 0x00}, {0x41, 0x42, 0x00, 0x20}},
        {{'1', '2', '3', 'x'}, {'1', '2', '3', 0x20}},
    };
    for (const auto& [block, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(ByteList(block.begin(), block.end())));
        PlaceTestTag([&](VirtualTag& tag) { tag.blocks[LockerBlock] = block; });
        Word locker{0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(ReadLocker(locker.data()), KX720_RC_OK);
        EXPECT_EQ(locker, expected);
    }
}

TEST_F(IssueTest, GetShoesBarPasswordGivesTheDigitsUpToTheFirstNonDigitNibble)
{
    // Each byte holds two digits, high nibble first. For 1A 34 the 1 is taken, the A ends the
    // reading, and the 34 after it is not reached; the rest is filled with spaces. Four bytes of
    // digits fill all eight places.
    const std::vector<std::pair<Word, std::string>> cases = {
        {{0x12, 0x34, 0xFF, 0xFF}, "1234    "},
        {{0x1A, 0x34, 0xFF, 0xFF}, "1       "},
        {{0xA1, 0x34, 0xFF, 0xFF}, "        "},
        {{0x12, 0x34, 0x56, 0x78}, "12345678"},
    };
    for (const auto& [block, expected] : cases) {
        SCOPED_TRACE(expected);
        PlaceTestTag([&](VirtualTag& tag) { tag.blocks[ShoesBarBlock] = block; });
        char password[8];
        EXPECT_EQ(GetShoesBarPassword(reinterpret_cast<uint8_t*>(password)), KX720_RC_OK);
        // The export writes eight characters and no terminating zero, so the length is given
        // explicitly.
        EXPECT_EQ(std::string(password, 8), expected);
    }
}

TEST_F(IssueTest, AGeneratedPasswordReadsBackAsFourDigits)
{
    PlaceTestTag();
    Word card{0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(SetCard(card.data()), KX720_RC_OK);
    char password[8];
    ASSERT_EQ(GetShoesBarPassword(reinterpret_cast<uint8_t*>(password)), KX720_RC_OK);
    // The 0xFF bytes that end a generated block are not digits, so reading stops after four
    // characters.
    EXPECT_EQ(std::string(password + 4, 4), "    ");
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(password[i] >= '0' && password[i] <= '9') << password[i];
}

TEST_F(IssueTest, SetManagerCardRewritesTheTypeFromCarriedLoginBytesAndKeepsHandDataBytes2And3)
{
    PlaceTestTag(MakeManagerTag);
    uint8_t code[2]{0x12, 0xAB};
    ASSERT_EQ(SetManagerCard(code), KX720_RC_OK);
    const auto trace = Reader().Trace();
    // The login code still lies in the command from byte 2 on, and only the third type byte is
    // set, to 0x90. The tag's old A1, A2 and A4 are therefore replaced by login bytes.
    EXPECT_EQ(Bytes(*CommandWithCode(trace, cmdWriteHandType), 2, 4),
              (ByteList{LoginCode[0], LoginCode[1], 0x90, LoginCode[3]}));
    // The two code bytes replace the first half of the hand data 00 12 FF 34. The FF 34 comes from
    // the read just before, which is why a read precedes the write.
    EXPECT_EQ(Bytes(*CommandWithCode(trace, cmdWriteHandData), 2, 4), (ByteList{0x12, 0xAB, 0xFF, 0x34}));
    EXPECT_EQ(Reader().Tag()->handData, (Word{0x12, 0xAB, 0xFF, 0x34}));
    const Report reply = *ReplyToCode(trace, cmdWriteHandData);
    EXPECT_EQ(ByteList(code, code + 2), ReplyData(reply, 3, 2));
}

TEST_F(IssueTest, SetManageOpenIDWritesTheWholeHandDataReversed)
{
    PlaceTestTag(MakeManagerTag);
    Word code{0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(SetManageOpenID(code.data()), KX720_RC_OK);
    const auto trace = Reader().Trace();
    // All four bytes are replaced, so unlike SetManagerCard this export does not need to read the
    // hand data first.
    EXPECT_EQ(Bytes(*CommandWithCode(trace, cmdWriteHandData), 2, 4), (ByteList{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(ByteList(code.begin(), code.end()), Reversed(ReplyData(*ReplyToCode(trace, cmdWriteHandData), 3, 4)));
}

TEST_F(IssueTest, ManagerExportsRefuseATagWithoutTheManagerMarkAndWriteNothing)
{
    for (const bool openId : {false, true}) {
        SCOPED_TRACE(openId ? "SetManageOpenID" : "SetManagerCard");
        const VirtualTag before = PlaceTestTag();
        Word code{0x11, 0x22, 0x33, 0x44};
        // The plain test tag lacks the manager mark, which gives 11, a code apart from the 2 +
        // status of a refused command.
        EXPECT_EQ(openId ? SetManageOpenID(code.data()) : SetManagerCard(code.data()), 11);
        // The type is read and judged before any write, so the sequence ends there.
        EXPECT_EQ(CommandCodes(), (ByteList{0x7A, 0x66}));
        EXPECT_EQ(Reader().Tag()->handType, before.handType);
        EXPECT_EQ(Reader().Tag()->handData, before.handData);
    }
}

TEST_F(IssueTest, ChgCustomerIDOnlyLooksForTheReader)
{
    PlaceTestTag();
    EXPECT_EQ(ChgCustomerID(0), KX720_RC_OK);
    // The call succeeds without a single command, so its result tells only whether a reader is
    // present.
    EXPECT_TRUE(Commands().empty());
    RestartReader(ForeignReader());
    EXPECT_EQ(ChgCustomerID(0), KX720_RC_NO_READER);
}

// Failures: login results pass through unchanged, a refused command gives 2 + status, and the caller's
// buffer holds whatever the reply carried.
TEST_F(IssueTest, WithoutAReaderEveryExportReturns1AndLeavesTheBufferAlone)
{
    RestartReader(ForeignReader());
    Word card{0x11, 0x22, 0x33, 0x44};
    uint8_t room = 7;
    const uint8_t password[2]{0x12, 0x34};
    for (const auto& call : std::vector<std::function<int32_t()>>{
             [&] { return SetCard(card.data()); }, [&] { return SetCardWithShoesBarPwd(card.data(), password); },
             [&] { return SetCardAndRoom(card.data(), &room); }, [&] { return SetCard2(card.data()); },
             [&] { return ClearCard(card.data()); }, [&] { return ClearCard2(card.data()); },
             [&] { return ClearCardExt(card.data()); }, [&] { return SetManagerCard(card.data()); },
             [&] { return SetManageOpenID(card.data()); }}) {
        EXPECT_EQ(call(), KX720_RC_NO_READER);
        EXPECT_EQ(card, (Word{0x11, 0x22, 0x33, 0x44}));
    }
    Word locker{};
    EXPECT_EQ(ReadLocker(locker.data()), KX720_RC_NO_READER);
    // The buffer began as zeros, so ReadLocker fills it with spaces even when it finds no reader,
    // unlike the exports above, which leave theirs alone.
    EXPECT_EQ(locker, Spaces);
}

TEST_F(IssueTest, ARefusedLoginReturns3AndSendsNothingMore)
{
    PlaceTestTag();
    // Without a command code the status goes to the next command, here the login. A refused login
    // gives 3 whatever the status, and not 2 + 5.
    Reader().AnswerNextWithStatus(5);
    Word card{0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(SetCard2(card.data()), KX720_RC_LOGIN_REFUSED);
    EXPECT_EQ(card, (Word{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(CommandCodes(), ByteList{0x7A});
}

TEST_F(IssueTest, ASilentReaderFailsTheLoginWith2)
{
    PlaceTestTag();
    SilenceReader();
    Word card{0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(SetCard2(card.data()), KX720_RC_NO_REPLY);
    EXPECT_EQ(card, (Word{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(CommandCodes(), ByteList{0x7A});
}

TEST_F(IssueTest, ARefusedCommandReturns2PlusStatusAfterFillingTheBuffer)
{
    // Without a tag the reader accepts the login and refuses the card command.
    Reader().RemoveTag();
    // Cleared so that the codes compared below belong to this call alone.
    Reader().ClearTrace();
    Word card{0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(SetCard2(card.data()), 2 + StatusNoTag);
    // The buffer is filled before the status is judged, so after a failure it no longer holds the
    // caller's bytes.
    EXPECT_EQ(ByteList(card.begin(), card.end()), ReplyData(IssueReply(), 3, 4));
    EXPECT_EQ(CommandCodes(), (ByteList{0x7A, 0x91})) << "no success sound";
}

// Each step refused in turn with status 7: the job stops there with 2 + 7 (11 + 7 for the manager mark),
// except the success sound, whose answer is ignored.
TEST_F(IssueTest, ARefusedStepStopsTheJobWithItsCode)
{
    static Word card{};
    static uint8_t room = 0x07, password[8]{}, code2[2]{0x12, 0x34};
    struct Case {
        std::string name;
        std::function<int32_t()> call;
        uint8_t refused;
        int32_t result;
        ByteList codes;
    };
    // With status 7, a result of 9 is 2 + 7, and 18 is 11 + 7 for the read that looks for the
    // manager mark. Each list ends with the refused command itself, which shows that nothing
    // followed it.
    const std::vector<Case> cases = {
        {"SetCard", [] { return SetCard(card.data()); }, cmdIssue, 9, {0x7A, 0x91}},
        {"SetCard", [] { return SetCard(card.data()); }, cmdWriteBlock, 9, {0x7A, 0x91, 0x6D}},
        {"SetCard", [] { return SetCard(card.data()); }, cmdSound, KX720_RC_OK, {0x7A, 0x91, 0x6D, 0x6F}},
        {"SetCardAndRoom", [] { return SetCardAndRoom(card.data(), &room); }, cmdReadHandData, 9, {0x7A, 0x91, 0x65}},
        {"SetCardAndRoom",
         [] { return SetCardAndRoom(card.data(), &room); },
         cmdWriteHandData,
         9,
         {0x7A, 0x91, 0x65, 0x6A}},
        {"SetCard2", [] { return SetCard2(card.data()); }, cmdSound, KX720_RC_OK, {0x7A, 0x91, 0x6F}},
        {"ClearCard", [] { return ClearCard(card.data()); }, cmdClear, 9, {0x7A, 0x8E}},
        {"ClearCard", [] { return ClearCard(card.data()); }, cmdWriteBlock, 9, {0x7A, 0x8E, 0x6D}},
        {"ClearCard2", [] { return ClearCard2(card.data()); }, cmdClear, 9, {0x7A, 0x8E}},
        {"ClearCardExt", [] { return ClearCardExt(card.data()); }, cmdReadBlock, 9, {0x7A, 0x6E}},
        {"ClearCardExt", [] { return ClearCardExt(card.data()); }, cmdClear, 9, {0x7A, 0x6E, 0x7A, 0x8E}},
        {"ReadLocker", [] { return ReadLocker(card.data()); }, cmdReadBlock, 9, {0x7A, 0x6E}},
        {"GetShoesBarPassword", [] { return GetShoesBarPassword(password); }, cmdReadBlock, 9, {0x7A, 0x6E}},
        {"SetManagerCard", [] { return SetManagerCard(code2); }, cmdReadHandType, 11 + 7, {0x7A, 0x66}},
        {"SetManagerCard", [] { return SetManagerCard(code2); }, cmdWriteHandType, 9, {0x7A, 0x66, 0x6B}},
        {"SetManagerCard", [] { return SetManagerCard(code2); }, cmdReadHandData, 9, {0x7A, 0x66, 0x6B, 0x65}},
        {"SetManagerCard", [] { return SetManagerCard(code2); }, cmdWriteHandData, 9, {0x7A, 0x66, 0x6B, 0x65, 0x6A}},
        {"SetManageOpenID", [] { return SetManageOpenID(card.data()); }, cmdWriteHandData, 9, {0x7A, 0x66, 0x6B, 0x6A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " refused at " + std::to_string(c.refused));
        card = {0x11, 0x22, 0x33, 0x44};
        const VirtualTag before = PlaceTestTag(MakeManagerTag);
        // The status is tied to a command code, so the steps before it are answered normally and
        // the job gets as far as the refused one.
        Reader().AnswerNextWithStatus(7, c.refused);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(CommandCodes(), c.codes);
        if (c.refused == cmdReadHandData) {
            // The write that follows is built on the bytes just read, so after a failed read it
            // must not happen, or the tag's record would be overwritten with wrong data.
            EXPECT_EQ(Reader().Tag()->handData, before.handData);
        }
    }
}

TEST_F(IssueTest, AFailedCommandStillHandsBackTheReplyBytes)
{
    PlaceTestTag();
    Reader().AnswerNextWithStatus(7, cmdClear);
    Word card{0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(ClearCard(card.data()), 9);
    EXPECT_EQ(card, (Word{0, 0, 0, 0})) << "the refusal carries no data";
    // A new tag has zeros in the locker block; spaces here would mean that the block was written
    // in spite of the refusal.
    EXPECT_EQ(Block(LockerBlock), (Word{})) << "the locker is not freed";

    PlaceTestTag();
    // The buffer starts with text so that the spaces below are seen to come from the call: a
    // failed read blanks the password instead of leaving old content.
    char password[8] = {'k', 'e', 'e', 'p', 'k', 'e', 'e', 'p'};
    Reader().AnswerNextWithStatus(7, cmdReadBlock);
    EXPECT_EQ(GetShoesBarPassword(reinterpret_cast<uint8_t*>(password)), 9);
    EXPECT_EQ(std::string(password, 8), "        ");
}

}  // namespace

// The password is a pure function of the reply's first two bytes and the time; every digit is decimal.
TEST(ShoesBarPassword, FollowsTheTimeKeyAndNibbleMapping)
{
    struct Case {
        uint8_t r0, r1;
        std::time_t now;
        std::array<uint8_t, 4> block;
    };
    // The key is the lowest byte of the time XORed with the next one, and it is XORed into both
    // reply bytes. Nibbles 0 to 9 then stay, and A to F lose 9. For the second row, 01 ^ 2E = 2F
    // and F becomes 6, giving 26.
    const std::vector<Case> cases = {
        {0x01, 0x91, 0, {0x01, 0x91, 0xFF, 0xFF}},           // key 0: digits as they are
        {0x01, 0x91, 0x12345678, {0x26, 0x26, 0xFF, 0xFF}},  // key 0x78 ^ 0x56 = 0x2E: 2F -> 26, BF -> 26
        {0xAB, 0xCD, 0x0101, {0x12, 0x34, 0xFF, 0xFF}},      // key 0: A..F become 1..6
        {0x00, 0x6A, 0x80000001, {0x01, 0x62, 0xFF, 0xFF}},  // past 2038: key 0x01; 6A^1 = 6B -> 62
    };
    for (const Case& c : cases) {
        // Bytes 2 and 3 of the reply hold values that must not matter: the last two bytes of the
        // block are 0xFF in each row.
        const uint8_t reply[20]{c.r0, c.r1, 0x00, 0x55};
        EXPECT_EQ(MakeShoesBarPassword(reply, c.now), c.block) << c.now;
    }
}

TEST(ShoesBarPassword, EveryReplyAndKeyGivesDecimalDigits)
{
    for (int r0 = 0; r0 < 256; ++r0)
        for (int key = 0; key < 256; ++key) {
            // The second byte runs down from 255 as the first runs up, so both take all 256 values
            // with each key without a third loop.
            const uint8_t reply[4]{static_cast<uint8_t>(r0), static_cast<uint8_t>(255 - r0), 0, 0};
            // A time below 256 has zero in its second byte, so the time itself is the key.
            const auto block = MakeShoesBarPassword(reply, key);
            // Only the first two bytes carry digits; the other two are 0xFF and would fail this
            // check.
            for (int j = 0; j < 2; ++j)
                ASSERT_TRUE((block[j] >> 4) <= 9 && (block[j] & 0x0F) <= 9);
        }
}
