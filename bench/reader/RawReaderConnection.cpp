/*
 * Holds one blocking sequenced-packet Unix socket from construction to destruction; message
 * boundaries are kept, so one send carries one command and one receive takes one reply.
 */
#include "bench/reader/RawReaderConnection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kx720 {

RawReaderConnection::RawReaderConnection(const std::string& socketPath)
    : FFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and the size less one keep the path terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    if (FFd < 0 || ::connect(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Saved first, since close may change errno; a constructor that throws runs no destructor,
        // so the socket is closed here.
        const int error = errno;
        if (FFd >= 0)
            ::close(FFd);
        throw std::system_error(error, std::generic_category(), "connect to " + socketPath);
    }
}

RawReaderConnection::~RawReaderConnection()
{
    ::close(FFd);
}

Report RawReaderConnection::Exchange(const Report& command)
{
    Report reply{};
    if (::send(FFd, command.data(), command.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(command.size()) ||
        ::recv(FFd, reply.data(), reply.size(), 0) <= 0)
        throw std::system_error(errno, std::generic_category(), "exchange with the virtual reader");
    return reply;
}

}  // namespace kx720
