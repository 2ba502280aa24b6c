/*
 * Binds a Unix datagram socket to a path, so that each Receive returns one message as its sender
 * wrote it. FillQueue opens a second socket and sends to the same path until the kernel refuses
 * more; those one-byte messages stay queued, so later Receive calls return them first.
 */
#include "tests/support/NotifySocket.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/WireClient.h"

namespace testsupport {

TNotifySocket::TNotifySocket(const std::string& path)
    : FSocket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    , FPath(path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // The destructor does not run for a constructor that throws, so a failed bind closes the
    // socket here.
    if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(FSocket);
        throw std::runtime_error("cannot bind " + path);
    }
    // This limit makes a recv that waits too long fail, which Receive reports as nullopt.
    const timeval limit{WireTimeoutSeconds, 0};
    ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
}

TNotifySocket::~TNotifySocket()
{
    ::close(FSocket);
}

void TNotifySocket::FillQueue()
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, FPath.c_str(), sizeof(address.sun_path) - 1);
    const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int error = 0;
    // Bounded, in case the queue never fills.
    for (int sent = 0; sent < 100000 && error == 0; ++sent)
        if (::sendto(sender, "x", 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
            error = errno;
    ::close(sender);
    // With MSG_DONTWAIT a full queue shows as one of these errors; 0 means that all 100000 sends
    // were accepted.
    if (error != EAGAIN && error != EWOULDBLOCK)
        throw std::runtime_error("the queue of " + FPath + " did not fill: " + std::strerror(error));
}

std::optional<std::string> TNotifySocket::Receive()
{
    char buffer[4096];
    const ssize_t length = ::recv(FSocket, buffer, sizeof buffer, 0);
    if (length < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace testsupport
