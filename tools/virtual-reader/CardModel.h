// A reader with at most one tag on it: answers each 20-byte command report as the reader would.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

namespace kx720 {

// A report as the reader lays it out: C[0] report id, C[1] code, C[2..] params; R[0] InputReportId, R[1] echo,
// R[2] status, R[3..] data. Written apart from the library's layout (reader/src/ReaderCore.h) on purpose, for
// the reason given at the command codes in CardModel.cpp.
using Report = std::array<uint8_t, 20>;

// Everything a tag carries; all bytes in the order the reader reports them (R[3..]).
struct VirtualTag {
    std::array<uint8_t, 4> tagId{};
    std::array<uint8_t, 4> handData{0x00, 0x00, 0xFF, 0x00};
    std::array<uint8_t, 4> handType{};
    std::array<uint8_t, 4> key{};
    std::array<uint8_t, 4> trace{};
    std::array<uint8_t, 4> initWord{};
    std::array<uint8_t, 5> id4100{};
    std::array<uint8_t, 8> tmId{};
    std::array<std::array<uint8_t, 4>, 256> blocks{};
    // The pairing written by cmdIssue; cleared by cmdClear.
    std::array<uint8_t, 4> issueData{};
    uint8_t issueMode = 0;  // 0: not issued; 1 or 2: the mode it was issued in
};

// Status bytes the virtual reader answers with.
constexpr uint8_t StatusDone = 0x00, StatusNotLoggedIn = 0x01, StatusNoTag = 0x02, StatusBadParameter = 0x03,
                  StatusUnknownCommand = 0x04;
constexpr uint8_t InputReportId = 0x01;

// The five bytes a correct cmdLogin carries, fixed at build time (KX720_LOGIN_CODE).
constexpr std::array<uint8_t, 5> BuiltInLoginCode{KX720_LOGIN_CODE_BYTES};

class CardModel {
public:
    explicit CardModel(std::array<uint8_t, 5> loginCode = BuiltInLoginCode);

    void PlaceTag(const VirtualTag& tag);
    void RemoveTag();
    const std::optional<VirtualTag>& Tag() const { return FTag; }
    // The login of Answer(command), the one-host form.
    bool LoggedIn() const { return FLoggedIn; }
    // Seconds since 1970 (UTC) that the reader's clock shows now.
    uint32_t ClockNow() const;
    // The clock shows seconds now and runs on.
    void SetClock(uint32_t seconds);
    // The clock shows seconds until it is set again: for tests that read it back to the second.
    void StopClock(uint32_t seconds);
    std::array<uint8_t, 9> version{'K', 'X', '7', '2', '0', ' ', '1', '.', '0'};

    // Card commands are refused until a login with the right code; a wrong code logs out again.
    // Carries the command out and builds its reply: R[0] report id, R[1] echo, R[2] status, R[3..] data.
    // The login is the model's own: for a reader with one host.
    Report Answer(const Report& command);
    // The same for a reader with several hosts: loggedIn is the login of the host that sent the command, and
    // a login command sets it.
    Report Answer(const Report& command, bool& loggedIn);

private:
    // Refuses (status in reply) a command that needs a tag, and a login before it; true when it may run.
    bool MayRun(bool needsLogin, bool loggedIn, Report& reply) const;
    // Runs a command on the tag present (MayRun has allowed it).
    Report AnswerTagCommand(uint8_t code, const Report& command, Report reply);

    std::array<uint8_t, 5> FLoginCode;
    std::optional<VirtualTag> FTag;
    bool FLoggedIn = false;
    int64_t FClockOffset = 0;               // reader clock minus system clock, seconds
    std::optional<uint32_t> FStoppedClock;  // what a stopped clock shows
};

}  // namespace kx720
