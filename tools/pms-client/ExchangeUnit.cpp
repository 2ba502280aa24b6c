/*
 * Carries one request and its answer over a non-blocking socket. The constructor fixes FDeadline,
 * resolves the host and tries its addresses until one connects; Send and Receive then poll before
 * each call on the socket. Each poll gets only the time left until that one deadline, so bytes
 * that trickle in do not extend it. Failures reach the caller as TNoAnswer.
 */
#include "tools/pms-client/ExchangeUnit.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/TranslationUnit.h"

TExchange::TExchange(const TArguments& arguments)
    : FDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(arguments.TimeoutSeconds))
{
    addrinfo hints{};
    // Takes IPv4 and IPv6 addresses alike.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (const int error = ::getaddrinfo(arguments.Host.c_str(), arguments.Port.c_str(), &hints, &addresses))
        throw TNoAnswer(::gai_strerror(error));
    std::string reason;
    // Stops at the first address that connects; if none does, reason is that of the last one
    // tried.
    for (const addrinfo* address = addresses; address && FSocket < 0; address = address->ai_next)
        reason = Connect(*address);
    ::freeaddrinfo(addresses);
    if (FSocket < 0)
        throw TNoAnswer(Format(Tr("cannot connect: %1"), reason));
}

TExchange::~TExchange()
{
    if (FSocket >= 0)
        ::close(FSocket);
}

void TExchange::Send(const std::string& bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        Wait(POLLOUT);
        const ssize_t count = ::send(FSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // EINTR and EAGAIN only mean that nothing was sent this time, so the loop waits again.
        if (count < 0 && errno != EINTR && errno != EAGAIN)
            throw TNoAnswer(Format(Tr("sending failed: %1"), std::strerror(errno)));
        if (count > 0)
            sent += static_cast<std::size_t>(count);
    }
}

std::string TExchange::Receive()
{
    std::string received;
    char buffer[4096];
    for (;;) {
        Wait(POLLIN);
        const ssize_t count = ::recv(FSocket, buffer, sizeof buffer, 0);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count < 0)
            throw TNoAnswer(Format(Tr("receiving failed: %1"), std::strerror(errno)));
        if (count == 0 && !received.empty())
            throw TNoAnswer(Tr("incomplete response"));
        if (count == 0)
            return received;
        // Only the new bytes are searched: the zero byte cannot be among those searched before.
        const std::string_view fresh(buffer, static_cast<std::size_t>(count));
        // Without a zero byte end is npos, and substr then takes the whole chunk. Bytes after a
        // zero byte are dropped.
        const std::size_t end = fresh.find('\0');
        const std::string_view part = fresh.substr(0, end);
        // Checked before appending: 65000 bytes held and 1000 new ones exceed 65536 and throw,
        // while exactly 65536 pass.
        if (received.size() + part.size() > MaxResponseBytes)
            throw TNoAnswer(Format(Tr("response too large (more than %1 bytes)"), MaxResponseBytes));
        received.append(part);
        if (end != std::string_view::npos)
            return received;
    }
}

std::string TExchange::Connect(const addrinfo& address)
{
    FSocket = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    // Can happen for a family the system does not support; the constructor then goes on to the
    // next address.
    if (FSocket < 0)
        return std::strerror(errno);
    int error = ::connect(FSocket, address.ai_addr, address.ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
        // Stands if the time runs out. Otherwise the socket has become writable, which only says
        // that the attempt is over, and SO_ERROR replaces this value with its result, 0 for
        // success.
        error = ETIMEDOUT;
        if (Ready(POLLOUT)) {
            socklen_t length = sizeof error;
            ::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length);
        }
    }
    if (error == 0)
        return {};
    ::close(FSocket);
    // Tells the constructor's loop to try the next address.
    FSocket = -1;
    return std::strerror(error);
}

bool TExchange::Ready(short events)
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - std::chrono::steady_clock::now());
        // Also keeps a negative time from poll, which would wait forever. Less than a whole
        // millisecond is cut to 0 and counts as time up.
        if (left.count() <= 0)
            return false;
        pollfd descriptor{FSocket, events, 0};
        // A socket error or hang-up counts as ready too; the caller's next call on the socket
        // reports it. After a timeout or a signal the loop computes the time left again.
        const int ready = ::poll(&descriptor, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            throw TNoAnswer(std::strerror(errno));
    }
}

void TExchange::Wait(short events)
{
    if (!Ready(events))
        throw TNoAnswer(Tr("no answer within the time limit"));
}
