#include "server/ServerConnectionUnit.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Read at once, as a request usually fits; a longer one is read on in further chunks of this size.
constexpr std::size_t ReadChunkBytes = 4096;

// How long a peer that sent a FIN is given to answer the bytes sent ahead with a reset: a round trip on a
// local network, many times over. A later reset is still seen at the next look.
constexpr std::chrono::milliseconds ResetWait{200};

}  // namespace

TServerConnection::TServerConnection(TSocketHandle socket, std::size_t maxRequestBytes)
    : FSocket(socket)
    , FMaxRequestBytes(maxRequestBytes)
{
}

TServerConnection::~TServerConnection()
{
    FThread.Join();
    Close();
}

void TServerConnection::StartThread(std::function<void()> body)
{
    FThread.Start(std::move(body));
}

void TServerConnection::JoinThread()
{
    FThread.Join();
}

bool TServerConnection::TryJoinThread()
{
    return FThread.TryJoin();
}

bool TServerConnection::ReadRequest(std::string& request)
{
    for (;;) {
        {
            std::lock_guard guard(FSocketLock);
            if (FInterrupted || FClosed)
                return false;
            FRequestTaken = false;  // the previous request, if any, has been handled
            switch (TakeArrived()) {
            case TArrival::Whole:
                request.assign(FPending, 0, FScanned);
                FPending.erase(0, FScanned + 1);
                FScanned = 0;
                return true;
            case TArrival::Ended:
                return false;
            case TArrival::Partial:
                break;
            }
        }
        if (LookAtSocket(FSocket, TSocketEvent::Readable, NoTimeLimit).Failed)
            return false;
    }
}

TServerConnection::TArrival TServerConnection::TakeArrived()
{
    for (;;) {
        const std::size_t end = FPending.find('\0', FScanned);
        if (end != std::string::npos) {
            if (end > FMaxRequestBytes)
                return TArrival::Ended;
            FScanned = end;
            FRequestTaken = true;
            return TArrival::Whole;
        }
        FScanned = FPending.size();
        if (FScanned > FMaxRequestBytes)
            return TArrival::Ended;  // too long without its zero byte
        // Whatever waits beyond the longest request and its zero byte is left in the socket.
        const std::size_t room = std::min(ReadChunkBytes, FMaxRequestBytes + 1 - FScanned);
        FPending.resize(FScanned + room);
        const TSocketTransfer received = Receive(FSocket, FPending.data() + FScanned, room, TSocketWait::NoWait);
        FPending.resize(FScanned + received.Bytes);
        if (received.WouldWait)
            return TArrival::Partial;
        if (received.Bytes == 0)
            return TArrival::Ended;  // the peer has gone, or the connection failed
    }
}

void TServerConnection::WriteBytes(std::string_view bytes)
{
    if (!bytes.starts_with(FSentAhead))
        throw std::logic_error("an answer that does not begin with the bytes sent ahead of it");
    bytes.remove_prefix(FSentAhead.size());
    FSentAhead.clear();
    const TSocketTransfer sent = Send(FSocket, bytes, TSocketWait::Wait);
    if (sent.Bytes < bytes.size())
        throw std::system_error(sent.Error ? sent.Error : std::make_error_code(std::errc::broken_pipe), "Socket Error");
}

bool TServerConnection::RequesterGone(std::string_view answerStart)
{
    {
        std::lock_guard guard(FSocketLock);
        if (FClosed || FInterrupted)
            return true;
        const TSocketLook looked = LookAtSocket(FSocket, TSocketEvent::PeerFinished, std::chrono::milliseconds(0));
        if (looked.Failed)
            return false;  // looked at again before the next try
        if (looked.Ended)
            return true;
        if (!looked.PeerFinished || !FSentAhead.empty())
            return false;
        const TSocketTransfer sent = Send(FSocket, answerStart, TSocketWait::NoWait);
        if (sent.WouldWait || sent.Error)
            return !sent.WouldWait;
        FSentAhead = answerStart.substr(0, sent.Bytes);
    }
    // Only the connection's own thread closes the socket, so it stays valid without the lock.
    return LookAtSocket(FSocket, TSocketEvent::EndOnly, ResetWait).Ended;
}

void TServerConnection::Interrupt()
{
    std::lock_guard guard(FSocketLock);
    FInterrupted = true;
    if (!FClosed)
        WakeSocket(FSocket);
}

bool TServerConnection::InterruptIfIdle()
{
    std::lock_guard guard(FSocketLock);
    if (FClosed || FInterrupted || FRequestTaken || FPending.find('\0', FScanned) != std::string::npos)
        return false;
    // A request that has arrived whole but is not read yet counts as delivered too.
    static thread_local std::vector<char> waiting;
    waiting.resize(FMaxRequestBytes + 1 - std::min(FPending.size(), FMaxRequestBytes));
    const TSocketTransfer waited = Peek(FSocket, waiting.data(), waiting.size());
    if (std::memchr(waiting.data(), '\0', waited.Bytes) != nullptr)
        return false;
    FInterrupted = true;
    WakeSocket(FSocket);
    return true;
}

void TServerConnection::Close()
{
    std::lock_guard guard(FSocketLock);
    if (!FClosed)
        CloseSocket(FSocket);
    FClosed = true;
}
