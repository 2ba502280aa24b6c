// Process-wide reader state and the report exchange. One instance for the process, guarded by the
// export lock: every function here expects its caller to hold an ExportGuard.
#include "reader/src/ReaderCore.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "reader/include/kx720reader.h"
#include "reader/shared/ReaderName.h"
#include "reader/shared/Sockets.h"
#include "reader/src/ReaderBackend.h"

namespace kx720 {

// Filled from a build-time macro; more than five values would not compile, and fewer would leave
// zeros at the end.
const uint8_t LoginCode[5] = {KX720_LOGIN_CODE_BYTES};

namespace {

struct ReaderState {
    std::recursive_mutex exportLock;
    uint8_t command[ReportSize] = {};
    uint8_t reply[ReportSize] = {};
    const ReaderBackend* installedBackend = nullptr;
    // SelectReader's choice; without one, KX720_READER's.
    std::optional<ReaderName> selected;
    const ReaderBackend* deviceBackend = nullptr;  // the backend that opened device
    void* device = nullptr;
    // Cleared by a reply timeout: later writes of the same call go nowhere, reads still take late replies.
    bool writeSideOpen = false;
};

// Outside ReaderState: tests set them without taking the export lock.
std::atomic<int> replyTimeoutMs{ShippedReplyTimeoutMs};
// Null selects the system clock.
std::atomic<std::time_t (*)()> workstationClock{nullptr};

// Built on first use, so it is ready even for a caller that runs during static initialisation.
ReaderState& State()
{
    static ReaderState state;
    return state;
}

// The reader the exports serve.
ReaderName ServedName()
{
    const ReaderState& state = State();
    if (state.selected)
        return *state.selected;
    const char* text = std::getenv("KX720_READER");
    return ParseReaderName(text ? text : "");
}

// An installed backend wins over the environment, and the environment is read again at each open.
// Off Windows, an address starting with the TCP scheme selects the TCP backend and another
// non-empty one the Unix socket. On Windows, every non-empty address goes to TCP.
const ReaderBackend& ChosenBackend()
{
    ReaderState& state = State();
    if (state.installedBackend)
        return *state.installedBackend;
#ifdef _WIN32
    return VirtualReaderRequested() ? VirtualReaderTcpBackend() : WindowsHidBackend();
#else
    if (!VirtualReaderRequested())
        return HidapiBackend();
    return VirtualReaderAddress().starts_with(net::TcpScheme) ? VirtualReaderTcpBackend() : VirtualReaderBackend();
#endif
}

// Opens the first interface the served name chooses, in enumeration order among the first MaxInterfaces,
// with these ids.
bool FindReader(uint16_t vendorId, uint16_t productId)
{
    const ReaderName name = ServedName();
    const ReaderBackend& backend = ChosenBackend();
    // A virtual reader's backend lists that reader alone.
    const bool listedAlone = name.kind == ReaderName::TKind::VirtualReader;
    const std::vector<HidInterface> interfaces = backend.enumerate();
    const size_t searched = std::min<size_t>(interfaces.size(), MaxInterfaces);
    for (size_t index = 0; index < searched; ++index) {
        const HidInterface& candidate = interfaces[index];
        if (candidate.vendorId != vendorId || candidate.productId != productId)
            continue;
        if (!listedAlone && !name.Names({candidate.path, candidate.port, candidate.serial}))
            continue;
        void* device = backend.open(candidate.path);
        if (!device)
            continue;
        ReaderState& state = State();
        state.deviceBackend = &backend;
        state.device = device;
        state.writeSideOpen = true;
        return true;
    }
    return false;
}

}  // namespace

std::string VirtualReaderAddress()
{
    const ReaderName name = ServedName();
    if (name.kind == ReaderName::TKind::VirtualReader)
        return name.value;
    const char* address = std::getenv("KX720_VIRTUAL_READER");
    return address ? address : "";
}

bool VirtualReaderRequested()
{
    return !VirtualReaderAddress().empty();
}

int ReplyTimeoutMs()
{
    return replyTimeoutMs.load();
}

void SetReplyTimeoutMs(int milliseconds)
{
    replyTimeoutMs.store(milliseconds);
}

std::time_t WorkstationTime()
{
    // Loaded once, so the null test and the call see the same pointer even if another thread
    // replaces the clock in between.
    std::time_t (*clock)() = workstationClock.load();
    return clock ? clock() : std::time(nullptr);
}

void SetWorkstationClock(std::time_t (*clock)())
{
    workstationClock.store(clock);
}

void InstallBackend(const ReaderBackend* backend)
{
    // The lock keeps the switch from happening in the middle of another thread's export. The
    // backend pointer is stored as given, so its object must stay alive while installed.
    ExportGuard guard;
    ReleaseReader();
    State().installedBackend = backend;
}

ExportGuard::ExportGuard()
{
    State().exportLock.lock();
}
ExportGuard::~ExportGuard()
{
    State().exportLock.unlock();
}

// Hands out the live buffer, not a copy, so it may be used only while the export lock is held.
uint8_t* CommandReport()
{
    return State().command;
}
// The next ReadReport overwrites these bytes, so a caller must take what it needs before
// exchanging again.
const uint8_t* ReplyReport()
{
    return State().reply;
}

// The caller must pass at most 18 parameters, since they start at byte 2 of a 20-byte report; the
// length is not checked here.
void SetCommand(uint8_t code, std::initializer_list<uint8_t> params)
{
    uint8_t* command = State().command;
    command[0] = OutputReportId;
    command[1] = code;
    std::copy(params.begin(), params.end(), command + 2);
}

int32_t SelectServedReader(const char* name)
{
    const ReaderName parsed = ParseReaderName(name ? name : "");
    if (parsed.kind == ReaderName::TKind::Invalid)
        return KX720_RC_NOT_A_READER_NAME;
    ReleaseReader();
    State().selected = parsed;
    const bool present = OpenDevice();
    ReleaseReader();
    return present ? KX720_RC_OK : KX720_RC_NO_READER;
}

void ForgetSelectedReader()
{
    ExportGuard guard;
    ReleaseReader();
    State().selected.reset();
}

bool OpenDevice()
{
    ReleaseReader();
    return FindReader(ReaderVendorId, ReaderProductId);
}

void ReleaseReader()
{
    ReaderState& state = State();
    // Closing goes through the remembered backend, not ChosenBackend, whose answer may have
    // changed since the open.
    if (state.device)
        state.deviceBackend->close(state.device);
    state.device = nullptr;
    state.deviceBackend = nullptr;
    state.writeSideOpen = false;
}

void ForgetReader() noexcept
{
    try {
        ReleaseReader();
    } catch (...) {
        // If close threw, ReleaseReader never reached its resets. Clearing the fields here
        // prevents a later release from closing the same device again.
        ReaderState& state = State();
        state.device = nullptr;
        state.deviceBackend = nullptr;
        state.writeSideOpen = false;
    }
}

void WriteReport()
{
    ReaderState& state = State();
    if (!state.device || !state.writeSideOpen)
        return;
    state.deviceBackend->write(state.device, state.command);  // a report that did not go out shows as a missing reply
}

void ReadReport()
{
    ReaderState& state = State();
    // Starts at zero so that a reply shorter than 20 bytes ends in zeros and not in bytes of an
    // earlier reply.
    uint8_t received[ReportSize] = {};
    // Stays -1 without a device, so that case takes the same path as a failed read.
    int length = -1;
    if (state.device)
        length = state.deviceBackend->read(state.device, received, ReplyTimeoutMs());
    if (length <= 0) {
        // Clears anything the backend may have stored before it failed, so no partial reply is
        // judged.
        std::memset(received, 0, ReportSize);
        // Only a new successful open sets this again, so later writes of the same call are
        // skipped.
        state.writeSideOpen = false;
    }
    std::memcpy(state.reply, received, ReportSize);
}

void Exchange()
{
    WriteReport();
    ReadReport();
}

int32_t EchoFirst(uint8_t code)
{
    const uint8_t* reply = State().reply;
    if (reply[1] != code)
        return KX720_RC_NO_REPLY;
    return reply[2] == 0 ? KX720_RC_OK : KX720_RC_READER_STATUS + reply[2];
}

int32_t StatusFirst(uint8_t code)
{
    const uint8_t* reply = State().reply;
    if (reply[2] != 0 || reply[1] != code)
        return KX720_RC_READER_STATUS + reply[2];
    return KX720_RC_OK;
}

// True means that a reader was opened and an exchange tried, not that a reply came; the caller
// must judge the reply. The reader is left open.
bool OpenAndExchange(uint8_t code, std::initializer_list<uint8_t> params)
{
    if (!OpenDevice())
        return false;
    SetCommand(code, params);
    Exchange();
    return true;
}

// The range must lie within the 20-byte reply; first 3 with count 9 takes R[3..11].
void CopyReply(uint8_t* dest, int first, int count)
{
    std::memcpy(dest, State().reply + first, count);
}

// The argument is evaluated before the release, and the reply buffer survives it, so callers can
// pass EchoFirst(...) directly.
int32_t CloseWith(int32_t result)
{
    ReleaseReader();
    return result;
}

}  // namespace kx720
