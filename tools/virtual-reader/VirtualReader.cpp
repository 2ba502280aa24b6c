/*
 * Serves the card model to hosts over a socket from one server thread. That thread polls the
 * wake-up socket, the listener and the clients; each command it takes is answered by the model or
 * by a forced reply, and the reply waits in a queue until it is due and not held back. The public
 * methods run on their callers' threads and change the shared state under the mutex, while the
 * client list and the reply queue belong to the server thread. The sockets must exist before the
 * thread starts and are closed after it has been joined.
 */
#include "tools/virtual-reader/VirtualReader.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "reader/shared/HexText.h"
#include "reader/shared/Sockets.h"
#include "reader/shared/VirtualReaderIdentity.h"

namespace kx720 {

namespace {

using Clock = std::chrono::steady_clock;

using namespace kx720::net;

// The error code is the same for every cause; the reason is in the message text, taken from the
// socket layer's last error.
[[noreturn]] void ThrowSocketError(const std::string& what)
{
    throw std::system_error(std::make_error_code(std::errc::io_error), what + ": " + LastErrorText());
}

#ifndef _WIN32
// A Unix seqpacket socket bound at path, replacing a stale socket (never another kind of file).
SocketHandle ListenUnix(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating null must fit too. With the 108 bytes Linux gives sun_path, the longest path
    // accepted has 107.
    if (path.size() >= sizeof(address.sun_path))
        throw std::system_error(ENAMETOOLONG, std::generic_category(), "socket path " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const SocketHandle listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listener < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    // lstat looks at the path itself, so a symbolic link to a socket is not taken for one and
    // stays in place.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode))
        ::unlink(path.c_str());  // a socket left by an earlier run; any other file makes bind fail
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 16) != 0) {
        // Saved first, because close may change errno before the exception is built.
        const int error = errno;
        ::close(listener);
        throw std::system_error(error, std::generic_category(), "listen on " + path);
    }
    return listener;
}
#endif

}  // namespace

// A line has 61 characters: the direction mark, then a space and two digits for each of the 20
// bytes.
std::string TraceLine(const TraceEntry& entry)
{
    std::string line = entry.command ? ">" : "<";
    for (uint8_t byte : entry.report) {
        line += ' ';
        AppendHexByte(line, byte);
    }
    return line;
}

// What stands above the mutex is set up before the server thread starts and then used by that
// thread, until the destructor has joined it. What the mutex guards is shared with the callers of
// the public methods.
struct VirtualReader::State {
    struct Client {
        SocketHandle socket;
        FrameCollector frames;  // TCP only: the bytes of a packet not yet whole
        std::string host;       // net::PeerHost: whose login its commands use
    };
    struct PendingReply {
        SocketHandle socket;
        Clock::time_point due;
        Report reply;
        uint64_t number;  // its place among all replies queued, from 0
    };

    std::string address;
    // Also decides whether packets are framed (see Framed) and whether a socket file is removed at
    // the end.
    std::string unixPath;  // empty when serving TCP
    VirtualReaderOptions options;
    SocketHandle listener = InvalidSocket;
    SocketHandle wake[2] = {InvalidSocket, InvalidSocket};  // a byte written to wake[0] ends Serve
    std::vector<Client> clients;
    // Due times do not fall from front to back, as TakePacket sees to, so the front reply is the
    // next to leave.
    std::deque<PendingReply> pending;  // in the order the commands came

    mutable std::mutex mutex;  // guards everything below
    CardModel model;
    bool silent = false;
    // The next reply's echo (empty: the command's) and status, for the next command with nextStatusCode.
    std::optional<uint8_t> nextEcho;
    // At most one of nextEcho and nextStatus is set: each setter clears the other.
    std::optional<uint8_t> nextStatus;
    std::optional<uint8_t> nextStatusCode;  // empty: any command
    // Empty: the tag stays. Cleared once it has taken effect.
    std::optional<uint8_t> removeTagAfterCode;
    int replyDelayMs = 0;
    bool withheld = false;
    uint64_t queued = 0;          // replies queued so far
    // These counts only grow. With 5 replies queued and 2 settled, SendHeldReplies sets this to 5;
    // numbers 2, 3 and 4 may then leave, and the wait ends when settled reaches 5.
    uint64_t releasedBefore = 0;  // replies numbered below this go out even while withheld
    uint64_t settled = 0;         // replies sent, or dropped with their host
    std::condition_variable settledChanged;
    // Hosts logged in with the right code. A host keeps its login across its connections (the library
    // connects anew for every call, as a hardware reader keeps its login across opens), but never lends it to
    // another host.
    std::set<std::string> loggedInHosts;
    std::deque<TraceEntry> trace;  // the last MaxTraceEntries
    std::ofstream traceFile;
    bool stopping = false;

    std::thread server;

    explicit State(const VirtualReaderOptions& readerOptions)
        : options(readerOptions)
        , model(readerOptions.loginCode)
    {
    }

    // The caller holds mutex. The oldest entry goes before a new one is added, so the trace stays
    // within its limit. Ending the line with endl flushes it, so the file can be followed while
    // the reader runs.
    void Record(bool command, const Report& report)
    {
        const TraceEntry entry{command, report};
        if (trace.size() == MaxTraceEntries)
            trace.pop_front();
        trace.push_back(entry);
        if (traceFile.is_open())
            traceFile << TraceLine(entry) << std::endl;
    }

    // TCP is a stream without packet borders and needs the length byte; a seqpacket socket keeps
    // the borders itself.
    bool Framed() const { return unixPath.empty(); }
    void Serve();
    void Accept();
    // False when the client has gone.
    bool TakeCommands(Client& client);
    void TakePacket(Client& client, const uint8_t* packet, size_t size);
    void SendPacket(SocketHandle socket, const uint8_t* packet, size_t size);
    void SendDueReplies();
    // Whether reply may leave once due; the caller holds mutex.
    bool Releasable(const PendingReply& reply) const { return !withheld || reply.number < releasedBefore; }
    void Settle(uint64_t count);
    void WakeServer();
    void DropClient(SocketHandle socket);
    int MillisecondsToNextReply() const;
};

// The steps follow what a failure would leave behind: the trace file comes before any socket, and
// the thread comes last because it uses everything set up before it.
VirtualReader::VirtualReader(const std::string& address, const VirtualReaderOptions& options)
    : FState(std::make_unique<State>(options))
{
    State& state = *FState;
    if (!options.traceFile.empty()) {
        state.traceFile.open(options.traceFile, std::ios::out | std::ios::trunc);
        if (!state.traceFile)
            throw std::system_error(errno, std::generic_category(), "trace file " + options.traceFile);
    }
    if (!StartSockets())
        ThrowSocketError("socket layer");
    // The form of the address chooses the transport. Outside Windows, whatever does not parse as a
    // TCP address is taken as a socket path.
    if (std::optional<TcpAddress> tcp = ParseTcpAddress(address)) {
        state.listener = ListenTcp(*tcp);
        if (state.listener == InvalidSocket)
            ThrowSocketError("listen on " + address);
        // Formatted after listening, so that port 0 has become the port actually bound.
        state.address = FormatTcpAddress(*tcp);
    } else {
#ifdef _WIN32
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "not tcp:HOST:PORT: " + address);
#else
        state.listener = ListenUnix(address);
        state.address = state.unixPath = address;
#endif
    }
    // A connection can vanish between the poll and the accept; a blocking listener would then
    // stall the server thread.
    if (!SetNonBlocking(state.listener) || !LoopbackPair(state.wake)) {
        CloseSocket(state.listener);
        ThrowSocketError("wake-up pair");
    }
    // The reference stays valid because the destructor joins the thread before FState is released.
    state.server = std::thread([&state] { state.Serve(); });
}

VirtualReader::~VirtualReader()
{
    State& state = *FState;
    {
        std::lock_guard lock(state.mutex);
        state.stopping = true;
    }
    // The server may be in a poll without a time limit and would not see the flag until something
    // arrived.
    state.WakeServer();
    state.server.join();
    // The thread has ended, so its client list can be used here without a lock.
    for (const State::Client& client : state.clients)
        CloseSocket(client.socket);
    CloseSocket(state.listener);
    CloseSocket(state.wake[0]);
    CloseSocket(state.wake[1]);
#ifndef _WIN32
    if (!state.unixPath.empty())
        ::unlink(state.unixPath.c_str());
#endif
}

void VirtualReader::State::Serve()
{
    for (;;) {
        // Built anew each round, as clients come and go: 0 is the wake-up socket, 1 the listener,
        // and the clients follow from 2.
        std::vector<pollfd> watched{{wake[1], POLLIN, 0}, {listener, POLLIN, 0}};
        for (const Client& client : clients)
            watched.push_back({client.socket, POLLIN, 0});
        const int ready = Poll(watched.data(), watched.size(), MillisecondsToNextReply());
        if (ready < 0)
            return;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
        }
        if (ready > 0) {
            if (watched[0].revents & POLLIN) {
                // The bytes carry no meaning of their own; they are read so that the next poll
                // does not return at once. Any beyond 16 just cause another round.
                uint8_t wakeUps[16];
                Receive(wake[1], wakeUps, sizeof(wakeUps));
            }
            // Clients are looked up by socket, not by position, because DropClient erases from the
            // list and shifts those behind. Errors and hang-ups come through here too:
            // TakeCommands finds out whether the client has gone.
            for (size_t i = 2; i < watched.size(); ++i) {
                if (!watched[i].revents)
                    continue;
                auto client = std::find_if(clients.begin(), clients.end(),
                                           [&](const Client& c) { return c.socket == watched[i].fd; });
                if (!TakeCommands(*client))
                    DropClient(watched[i].fd);
            }
            if (watched[1].revents & POLLIN)
                Accept();
        }
        // Also runs when the poll timed out, which is how a delayed reply leaves without new
        // traffic.
        SendDueReplies();
    }
}

void VirtualReader::State::Accept()
{
    const SocketHandle socket = net::Accept(listener);
    if (socket == InvalidSocket)
        return;
    clients.push_back({socket, {}, PeerHost(socket)});
    // A host usually sends its first command right after connecting: take it now rather than after a poll.
    if (!TakeCommands(clients.back()))
        DropClient(socket);
}

// Makes one read per call; what is left in the socket shows up in the next poll.
bool VirtualReader::State::TakeCommands(Client& client)
{
    uint8_t received[256];
    const long length = Receive(client.socket, received, Framed() ? sizeof(received) : sizeof(Report));
    // Nothing to read yet is no reason to drop the client, as is usual when Accept tries a fresh
    // connection.
    if (length < 0 && LastCallWouldBlock())
        return true;
    if (length <= 0)
        return false;
    if (!Framed()) {
        TakePacket(client, received, static_cast<size_t>(length));  // a seqpacket is one packet
        return true;
    }
    // A read can end inside a packet or hold several; frames keeps the unfinished rest for the
    // next read.
    client.frames.Add(received, static_cast<size_t>(length));
    while (std::optional<std::vector<uint8_t>> packet = client.frames.Next())
        TakePacket(client, packet->data(), packet->size());
    return true;
}

void VirtualReader::State::TakePacket(Client& client, const uint8_t* packet, size_t size)
{
    const SocketHandle socket = client.socket;
    // Identification is answered at once: it is not traced or delayed, and a silent or withheld
    // reader still gives it.
    if (size == 1 && packet[0] == IdentifyRequest) {
        const std::array<uint8_t, IdentitySize> identity = EncodeIdentity({options.vendorId, options.productId});
        SendPacket(socket, identity.data(), identity.size());
        return;
    }
    // A short packet is filled up with zeros and a long one cut at 20 bytes: 3 bytes received
    // leave 17 zeros behind them.
    Report command{};
    std::memcpy(command.data(), packet, std::min(size, command.size()));
    // Held to the end, so that the model's answer, the host's login and the queued reply change as
    // one step for other threads.
    std::lock_guard lock(mutex);
    Record(true, command);
    // Leaves before the model runs, so a silent reader does not carry the command out, and a
    // forced reply or tag removal keeps waiting.
    if (silent)
        return;
    Report reply;
    // With nextStatusCode 4B, a command 7A goes to the model and the forced reply keeps waiting
    // for a 4B.
    if ((nextStatus || nextEcho) && (!nextStatusCode || *nextStatusCode == command[1])) {
        // The bytes not listed are zero: a forced status 3 for command 7A gives 01 7A 03 and 17
        // zeros.
        reply = Report{InputReportId, nextEcho.value_or(command[1]), nextStatus.value_or(StatusDone)};
        nextStatus.reset();
        nextEcho.reset();
    } else {
        // The model changes the flag on a login command, so it is copied out of the set and the
        // result written back; a wrong code thereby removes the host.
        bool loggedIn = loggedInHosts.contains(client.host);
        reply = model.Answer(command, loggedIn);
        if (loggedIn)
            loggedInHosts.insert(client.host);
        else
            loggedInHosts.erase(client.host);
    }
    // Comes after the reply is built, so this command still saw the tag. A forced reply counts as
    // an answer here too.
    if (removeTagAfterCode == command[1]) {
        model.RemoveTag();
        removeTagAfterCode.reset();
    }
    // Replies leave in the order their commands came, however the delay changes meanwhile.
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(replyDelayMs);
    // A command at 0 ms with a delay of 500 is due at 500; if the delay is then set to 0, a
    // command at 100 is due at 500 as well, not at 100.
    if (!pending.empty() && pending.back().due > due)
        due = pending.back().due;
    pending.push_back({socket, due, reply, queued++});
}

void VirtualReader::State::SendPacket(SocketHandle socket, const uint8_t* packet, size_t size)
{
    // A host that has gone meanwhile simply misses it.
    if (!Framed()) {
        Send(socket, packet, size);
        return;
    }
    const std::vector<uint8_t> framed = Frame(packet, size);
    Send(socket, framed.data(), framed.size());
}

void VirtualReader::State::SendDueReplies()
{
    // Read once: a reply that falls due during the loop goes out in the next round.
    const auto now = Clock::now();
    while (!pending.empty() && pending.front().due <= now) {
        const PendingReply& next = pending.front();
        {
            std::lock_guard lock(mutex);
            // Numbers rise along the queue, so when the front reply is held back, those behind it
            // are too.
            if (!Releasable(next))
                return;
            // Recorded before it is sent, so a host that has its reply can already find it in the
            // trace.
            Record(false, next.reply);
        }
        SendPacket(next.socket, next.reply.data(), next.reply.size());
        pending.pop_front();
        // Counted after the send, because SendHeldReplies returns on this count.
        Settle(1);
    }
}

// Takes the mutex itself, so it must be called without it.
void VirtualReader::State::Settle(uint64_t count)
{
    {
        std::lock_guard lock(mutex);
        settled += count;
    }
    settledChanged.notify_all();
}

// Takes no lock, so it may be called with or without the mutex held.
void VirtualReader::State::WakeServer()
{
    const uint8_t wakeUp = 1;
    Send(wake[0], &wakeUp, 1);
}

void VirtualReader::State::DropClient(SocketHandle socket)
{
    // Dropped replies count as settled, or SendHeldReplies would wait for them for good. They
    // leave the queue before the socket is closed, since the system may give the same number to a
    // new connection.
    Settle(std::erase_if(pending, [socket](const PendingReply& reply) { return reply.socket == socket; }));
    std::erase_if(clients, [socket](const Client& client) { return client.socket == socket; });
    CloseSocket(socket);
}

// The result is a poll timeout: -1 waits for an event, 0 returns at once.
int VirtualReader::State::MillisecondsToNextReply() const
{
    if (pending.empty())
        return -1;
    {
        std::lock_guard lock(mutex);
        if (!Releasable(pending.front()))
            return -1;  // until a release wakes the server
    }
    // Rounded up: with 0.4 ms left, 0 would make the server loop spin until the reply is due,
    // while 1 sleeps past it. A reply already overdue gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(pending.front().due - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

const std::string& VirtualReader::Address() const
{
    return FState->address;
}

// The mutex is held while change runs and is not recursive, so change must work on the model it is
// given and not call this reader's locking methods.
void VirtualReader::EditModel(const std::function<void(CardModel&)>& change)
{
    std::lock_guard lock(FState->mutex);
    change(FState->model);
}

void VirtualReader::PlaceTag(const VirtualTag& tag)
{
    EditModel([&tag](CardModel& model) { model.PlaceTag(tag); });
}

void VirtualReader::RemoveTag()
{
    EditModel([](CardModel& model) { model.RemoveTag(); });
}

// Returns a copy, as a reference would be read after the lock is gone.
std::optional<VirtualTag> VirtualReader::Tag() const
{
    std::lock_guard lock(FState->mutex);
    return FState->model.Tag();
}

// Affects commands taken from now on; replies already queued still go out.
void VirtualReader::SetSilent(bool silent)
{
    std::lock_guard lock(FState->mutex);
    FState->silent = silent;
}

void VirtualReader::AnswerNextWithStatus(uint8_t status, std::optional<uint8_t> onlyCode)
{
    std::lock_guard lock(FState->mutex);
    FState->nextStatus = status;
    // The latest call wins: a forced echo or status still waiting is replaced, its code included.
    FState->nextEcho.reset();
    FState->nextStatusCode = onlyCode;
}

void VirtualReader::AnswerNextWithEcho(uint8_t echo, std::optional<uint8_t> onlyCode)
{
    std::lock_guard lock(FState->mutex);
    FState->nextEcho = echo;
    FState->nextStatus.reset();
    FState->nextStatusCode = onlyCode;
}

void VirtualReader::RemoveTagAfter(uint8_t code)
{
    std::lock_guard lock(FState->mutex);
    FState->removeTagAfterCode = code;
}

void VirtualReader::SetWithheld(bool withheld)
{
    std::lock_guard lock(FState->mutex);
    FState->withheld = withheld;
    FState->WakeServer();  // replies held so far are due again
}

void VirtualReader::SendHeldReplies()
{
    State& state = *FState;
    std::unique_lock lock(state.mutex);
    // Replies queued after this point stay held.
    state.releasedBefore = state.queued;
    state.WakeServer();
    // The wait gives up the mutex, which the server needs to send and to settle. It also lasts
    // through any reply delay still running, and ends at once when nothing is pending.
    state.settledChanged.wait(lock, [&state] { return state.settled >= state.releasedBefore; });
}

// Applies to commands taken from now on; queued replies keep their due time.
void VirtualReader::SetReplyDelayMs(int milliseconds)
{
    std::lock_guard lock(FState->mutex);
    FState->replyDelayMs = milliseconds;
}

std::vector<TraceEntry> VirtualReader::Trace() const
{
    std::lock_guard lock(FState->mutex);
    return {FState->trace.begin(), FState->trace.end()};
}

std::vector<Report> VirtualReader::Commands() const
{
    std::vector<Report> commands;
    // Trace() locks and returns a copy, so no lock may be held or is needed here.
    for (const TraceEntry& entry : Trace())
        if (entry.command)
            commands.push_back(entry.report);
    return commands;
}

// Clears the entries in memory; the trace file keeps its lines.
void VirtualReader::ClearTrace()
{
    std::lock_guard lock(FState->mutex);
    FState->trace.clear();
}

}  // namespace kx720
