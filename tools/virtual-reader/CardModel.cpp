/*
 * Plays the reader: a command report goes in, a reply report comes out, and the placed tag is read
 * or changed on the way. Answer handles version, sound, login and clock itself, and passes tag
 * commands on to AnswerTagCommand once MayRun has found login and tag in order. Byte 1 of both
 * reports is the command code; a command's parameters start at byte 2, while a reply has its
 * status there and its data from byte 3.
 */
#include "tools/virtual-reader/CardModel.h"

#include <algorithm>
#include <ctime>

namespace kx720 {

namespace {

// Command codes the reader understands. The library has its own list (reader/src/ReaderCore.h), and this one
// stays apart on purpose, with no test comparing the two: the virtual reader stands for the hardware in every
// test, so a code wrong in the library must disagree with this one and fail. Change it only to follow the reader.
enum : uint8_t {
    ReadVersion = 0x56,
    ReadTmId = 0x5A,
    Read4100Id = 0x62,
    ReadTrace = 0x63,
    ReadTagId = 0x64,
    ReadHandData = 0x65,
    ReadHandType = 0x66,
    ReadKey = 0x67,
    InitCard = 0x68,
    WriteTagId = 0x69,
    WriteHandData = 0x6A,
    WriteHandType = 0x6B,
    WriteKey = 0x6C,
    WriteBlock = 0x6D,
    ReadBlock = 0x6E,
    Sound = 0x6F,
    Login = 0x7A,
    Write4100Id = 0x8D,
    Clear = 0x8E,
    Issue = 0x91,
    ReadClock = 0xC8,
    WriteClock = 0xC9,
};

constexpr int FirstData = 3;

// The array's size decides how many bytes are written; the rest of the reply stays zero.
template <size_t N>
void PutData(Report& reply, const std::array<uint8_t, N>& data)
{
    std::copy(data.begin(), data.end(), reply.begin() + FirstData);
}

// first is 2 where the data follows the code directly, and 3 for WriteBlock and Issue, whose byte
// 2 holds the block number or the mode. The field's size decides how many bytes are taken.
template <size_t N>
void TakeParams(std::array<uint8_t, N>& field, const Report& command, int first)
{
    std::copy_n(command.begin() + first, N, field.begin());
}

// A new tag command needs an entry here as well as a case in AnswerTagCommand; without the entry
// it is answered as unknown before it gets there.
constexpr std::array<uint8_t, 17> TagCommands{
    ReadTmId,      Read4100Id,    ReadTrace, ReadTagId,  ReadHandData, ReadHandType, ReadKey, InitCard, WriteTagId,
    WriteHandData, WriteHandType, WriteKey,  WriteBlock, ReadBlock,    Write4100Id,  Clear,   Issue};

bool IsTagCommand(uint8_t code)
{
    return std::find(TagCommands.begin(), TagCommands.end(), code) != TagCommands.end();
}

// Identifiers of the tag itself and the init word are open to any host; the rest needs a login.
bool NeedsLogin(uint8_t code)
{
    return code != ReadTmId && code != Read4100Id && code != InitCard;
}

// 0 has to stay invalid, because Clear stores it as the mode of a tag that is not paired.
bool ValidMode(uint8_t mode)
{
    return mode == 1 || mode == 2;
}

}  // namespace

CardModel::CardModel(std::array<uint8_t, 5> loginCode)
    : FLoginCode(loginCode)
{
}

void CardModel::PlaceTag(const VirtualTag& tag)
{
    // Takes the place of a tag already there. Login and clock stay as they are.
    FTag = tag;
}
void CardModel::RemoveTag()
{
    FTag.reset();
}

uint32_t CardModel::ClockNow() const
{
    // A stopped clock takes precedence over the offset until SetClock starts it again.
    if (FStoppedClock)
        return *FStoppedClock;
    return static_cast<uint32_t>(static_cast<int64_t>(std::time(nullptr)) + FClockOffset);
}

void CardModel::SetClock(uint32_t seconds)
{
    FStoppedClock.reset();
    // Stores the distance to the host's clock, so the time runs on by itself: set to 1000 when the
    // host has 5000, the offset is -4000, and ten seconds later ClockNow gives 1010. It is 64 bits
    // wide because it may be negative.
    FClockOffset = static_cast<int64_t>(seconds) - static_cast<int64_t>(std::time(nullptr));
}

void CardModel::StopClock(uint32_t seconds)
{
    FStoppedClock = seconds;
}

// The login is checked first, so a host without one gets StatusNotLoggedIn whether or not a tag is
// present.
bool CardModel::MayRun(bool needsLogin, bool loggedIn, Report& reply) const
{
    if (needsLogin && !loggedIn)
        reply[2] = StatusNotLoggedIn;
    else if (!FTag)
        reply[2] = StatusNoTag;
    // Relies on the caller passing a zeroed status byte, which has to equal StatusDone.
    return reply[2] == StatusDone;
}

Report CardModel::Answer(const Report& command)
{
    // Passed by reference, so a login lasts into the model's later commands.
    return Answer(command, FLoggedIn);
}

// With this form the caller keeps the login state, and FLoggedIn is neither read nor changed.
Report CardModel::Answer(const Report& command, bool& loggedIn)
{
    const uint8_t code = command[1];
    Report reply{};
    reply[0] = InputReportId;
    reply[1] = code;
    switch (code) {
    case ReadVersion:
        PutData(reply, version);
        return reply;
    case Sound:
        return reply;
    case Login:
        // A wrong code also ends a login that was in force.
        loggedIn = std::equal(FLoginCode.begin(), FLoginCode.end(), command.begin() + 2);
        if (!loggedIn)
            reply[2] = StatusNotLoggedIn;
        return reply;
    case ReadClock: {
        const uint32_t now = ClockNow();
        // Lowest byte first: 0x01020304 is sent as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            reply[FirstData + i] = static_cast<uint8_t>(now >> (8 * i));
        return reply;
    }
    case WriteClock:
        // Bytes 2 to 5, lowest first. The top byte is made unsigned before the shift, since 0x80
        // or more shifted by 24 does not fit an int.
        SetClock(static_cast<uint32_t>(command[2] | command[3] << 8 | command[4] << 16) |
                 static_cast<uint32_t>(command[5]) << 24);
        return reply;
    default:
        // Comes before the login check, so an unknown code is reported as such to any host.
        if (!IsTagCommand(code)) {
            reply[2] = StatusUnknownCommand;
            return reply;
        }
        // MayRun has already put the reason into the reply's status.
        if (!MayRun(NeedsLogin(code), loggedIn, reply))
            return reply;
        return AnswerTagCommand(code, command, reply);
    }
}

Report CardModel::AnswerTagCommand(uint8_t code, const Report& command, Report reply)
{
    // A reference, so what a command writes is there for later reads. There must be a tag, which
    // MayRun has made sure of.
    VirtualTag& tag = *FTag;
    switch (code) {
    case ReadTmId:
        PutData(reply, tag.tmId);
        break;
    case Read4100Id:
        PutData(reply, tag.id4100);
        break;
    case ReadTrace:
        PutData(reply, tag.trace);
        break;
    case ReadTagId:
        PutData(reply, tag.tagId);
        break;
    case ReadHandData:
        PutData(reply, tag.handData);
        break;
    case ReadHandType:
        PutData(reply, tag.handType);
        break;
    case ReadKey:
        PutData(reply, tag.key);
        break;
    case ReadBlock:
        PutData(reply, tag.blocks[command[2]]);
        break;
    case InitCard:
        // This and the write commands below store first and then answer from the tag's field, so
        // the host sees what was stored.
        TakeParams(tag.initWord, command, 2);
        PutData(reply, tag.initWord);
        break;
    case WriteTagId:
        TakeParams(tag.tagId, command, 2);
        PutData(reply, tag.tagId);
        break;
    case WriteHandData:
        TakeParams(tag.handData, command, 2);
        PutData(reply, tag.handData);
        break;
    case WriteHandType:
        TakeParams(tag.handType, command, 2);
        PutData(reply, tag.handType);
        break;
    case WriteKey:
        TakeParams(tag.key, command, 2);
        PutData(reply, tag.key);
        break;
    case WriteBlock: {
        // Byte 2 picks the block, as in ReadBlock, so the content starts at byte 3.
        auto& block = tag.blocks[command[2]];
        TakeParams(block, command, 3);
        PutData(reply, block);
        break;
    }
    case Write4100Id:
        TakeParams(tag.id4100, command, 2);
        PutData(reply, tag.id4100);
        break;
    case Issue:
        // Pairs the tag with the four bytes given and answers them as stored.
        if (!ValidMode(command[2])) {
            // Refused before anything is stored: the tag keeps its state and the reply carries no
            // data.
            reply[2] = StatusBadParameter;
            break;
        }
        TakeParams(tag.issueData, command, 3);
        tag.issueMode = command[2];
        PutData(reply, tag.issueData);
        break;
    case Clear:
        // Undoes the pairing and answers the tag's identity, so the host learns which card it erased.
        if (!ValidMode(command[2])) {
            reply[2] = StatusBadParameter;
            break;
        }
        // Only the pairing is reset; tag id, hand data, key and blocks keep their content.
        tag.issueData = {};
        tag.issueMode = 0;
        PutData(reply, tag.tagId);
        break;
    }
    return reply;
}

}  // namespace kx720
