// The virtual reader's server: a Unix seqpacket socket (one packet per 20-byte report), or a TCP port where
// each packet goes with a length byte before it. Each host (a peer address on TCP, a peer process on the Unix
// socket) has a login of its own.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/virtual-reader/CardModel.h"

namespace kx720 {

struct VirtualReaderOptions {
    // The hardware reader's USB ids, written apart from the library's on purpose (see the command codes in
    // CardModel.cpp).
    uint16_t vendorId = 0x0483;
    uint16_t productId = 0x5750;
    std::array<uint8_t, 5> loginCode = BuiltInLoginCode;
    std::string traceFile;  // empty: no trace file
};

// One report that crossed the socket: a command received, or a reply sent.
struct TraceEntry {
    bool command;
    Report report;
};

// The trace in memory keeps only this many of the latest entries, so a long run does not grow without end.
constexpr size_t MaxTraceEntries = 10000;

// "> 01 7A 4B ..." for a command, "< 01 7A 00 ..." for a reply: 20 bytes in upper-case hex.
std::string TraceLine(const TraceEntry& entry);

class VirtualReader {
public:
    // Listens at address and serves on a thread of its own until destroyed. address is tcp:HOST:PORT (port 0:
    // any free one), or on Linux a Unix socket path (replacing a stale socket, never another kind of file).
    // Throws std::system_error when the socket cannot be made.
    VirtualReader(const std::string& address, const VirtualReaderOptions& options = {});
    ~VirtualReader();
    VirtualReader(const VirtualReader&) = delete;
    VirtualReader& operator=(const VirtualReader&) = delete;

    // Where the library reaches it, the form KX720_VIRTUAL_READER takes (with the port actually bound).
    const std::string& Address() const;
    // Runs change on the card model while no command is being answered.
    void EditModel(const std::function<void(CardModel&)>& change);
    void PlaceTag(const VirtualTag& tag);
    void RemoveTag();
    std::optional<VirtualTag> Tag() const;
    // A silent reader takes commands (and traces them) but never replies.
    void SetSilent(bool silent);
    // The next command (with onlyCode: the next one with that code) is not carried out; its reply carries
    // the echo and this status.
    void AnswerNextWithStatus(uint8_t status, std::optional<uint8_t> onlyCode = std::nullopt);
    // The next command (with onlyCode: the next one with that code) is not carried out; its reply carries
    // this echo, as a reply to another command would, and status 0.
    void AnswerNextWithEcho(uint8_t echo, std::optional<uint8_t> onlyCode = std::nullopt);
    // The tag is taken away right after the next command with this code has been answered, as when a guest
    // lifts it between two commands of one operation.
    void RemoveTagAfter(uint8_t code);
    void SetReplyDelayMs(int milliseconds);
    // While withheld, commands are taken and carried out but their replies are kept back; once no longer
    // withheld, those replies go out.
    void SetWithheld(bool withheld);
    // Sends the replies kept back so far, oldest first; returns once they have gone out.
    void SendHeldReplies();
    // The last MaxTraceEntries reports, oldest first (the trace file keeps them all).
    std::vector<TraceEntry> Trace() const;
    // Only the commands of the trace, in order.
    std::vector<Report> Commands() const;
    void ClearTrace();

private:
    struct State;
    std::unique_ptr<State> FState;
};

}  // namespace kx720
