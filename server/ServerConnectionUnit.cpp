#include "server/ServerConnectionUnit.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
constexpr int ResetWaitMs = 200;

// The peer reset the connection, or it is shut down both ways (by the peer's reset or by Interrupt).
bool Ended(const pollfd& looked)
{
    return (looked.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

}  // namespace

TServerConnection::TServerConnection(int socket, std::size_t maxRequestBytes)
    : FNativeHandle(socket)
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
        pollfd readable{FNativeHandle, POLLIN, 0};
        if (::poll(&readable, 1, -1) < 0 && errno != EINTR)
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
        const ssize_t length = ::recv(FNativeHandle, FPending.data() + FScanned, room, MSG_DONTWAIT);
        FPending.resize(FScanned + static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
        if (length == 0)
            return TArrival::Ended;  // the peer has gone
        if (length < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? TArrival::Partial : TArrival::Ended;
    }
}

void TServerConnection::WriteBytes(std::string_view bytes)
{
    if (!bytes.starts_with(FSentAhead))
        throw std::logic_error("an answer that does not begin with the bytes sent ahead of it");
    bytes.remove_prefix(FSentAhead.size());
    FSentAhead.clear();
    while (!bytes.empty()) {
        const ssize_t sent = ::send(FNativeHandle, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            throw std::system_error(sent < 0 ? errno : EPIPE, std::generic_category(), "Socket Error");
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

bool TServerConnection::RequesterGone(std::string_view answerStart)
{
    pollfd looked{FNativeHandle, POLLRDHUP, 0};
    {
        std::lock_guard guard(FSocketLock);
        if (FClosed || FInterrupted)
            return true;
        if (::poll(&looked, 1, 0) < 0)
            return false;  // interrupted: looked at again before the next try
        if (Ended(looked))
            return true;
        if ((looked.revents & POLLRDHUP) == 0 || !FSentAhead.empty())
            return false;
        const ssize_t sent = ::send(FNativeHandle, answerStart.data(), answerStart.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0)
            return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        FSentAhead = answerStart.substr(0, static_cast<std::size_t>(sent));
    }
    // Only the connection's own thread closes the descriptor, so it stays valid without the lock.
    looked.events = 0;
    return ::poll(&looked, 1, ResetWaitMs) > 0 && Ended(looked);
}

void TServerConnection::Interrupt()
{
    std::lock_guard guard(FSocketLock);
    FInterrupted = true;
    if (!FClosed)
        ::shutdown(FNativeHandle, SHUT_RDWR);
}

bool TServerConnection::InterruptIfIdle()
{
    std::lock_guard guard(FSocketLock);
    if (FClosed || FInterrupted || FRequestTaken || FPending.find('\0', FScanned) != std::string::npos)
        return false;
    // A request that has arrived whole but is not read yet counts as delivered too.
    static thread_local std::vector<char> waiting;
    waiting.resize(FMaxRequestBytes + 1 - std::min(FPending.size(), FMaxRequestBytes));
    const ssize_t length = ::recv(FNativeHandle, waiting.data(), waiting.size(), MSG_PEEK | MSG_DONTWAIT);
    if (length > 0 && std::memchr(waiting.data(), '\0', static_cast<std::size_t>(length)) != nullptr)
        return false;
    FInterrupted = true;
    ::shutdown(FNativeHandle, SHUT_RDWR);
    return true;
}

void TServerConnection::Close()
{
    std::lock_guard guard(FSocketLock);
    if (!FClosed)
        ::close(FNativeHandle);
    FClosed = true;
}
