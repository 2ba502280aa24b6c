// A virtual reader reached over a Unix seqpacket socket named by KX720_VIRTUAL_READER. Asked on a connection,
// the virtual reader announces its vendor and product id, so the core judges it like any HID interface.
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "reader/shared/Sockets.h"
#include "reader/shared/VirtualReaderIdentity.h"
#include "reader/src/ReaderBackend.h"
#include "reader/src/ReaderCore.h"

namespace kx720 {

namespace {

struct Connection {
    int fd;
    int timeoutMs;  // the receive time limit set on fd
};

bool SetReceiveTimeout(int fd, int timeoutMs)
{
    const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) == 0;
}

// Waits for one packet as long as the socket's receive time limit allows. Returns its length, 0 on timeout,
// -1 when the peer is gone.
int ReceivePacket(int fd, uint8_t* buffer, int size)
{
    for (;;) {
        const ssize_t length = ::recv(fd, buffer, size, 0);
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        return length > 0 ? static_cast<int>(length) : -1;
    }
}

// A connected socket, or -1 when no virtual reader listens there. Its receive limit, for the identity, is the
// shipped reply wait whatever shorter one a test set for replies; each read sets its own. The connect and each
// send wait no longer than a reply, so that a reader that stopped (SIGSTOP, a debugger) with its queue full
// holds up no operation and no stop.
int Connect(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd >= 0 && SetReceiveTimeout(fd, ShippedReplyTimeoutMs) && net::SetSendTimeout(fd, ReplyTimeoutMs()) &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Enumeration asks for the ids once and keeps them while the socket file stays the same one, so that a call
// costs no more round trips than its reports.
struct Announcement {
    std::string path;
    ino_t inode = 0;
    timespec changed{};
    ReaderIdentity identity{};

    bool Describes(const std::string& socketPath, const struct stat& file) const
    {
        return path == socketPath && inode == file.st_ino && changed.tv_sec == file.st_ctim.tv_sec &&
               changed.tv_nsec == file.st_ctim.tv_nsec;
    }
};

Announcement& KnownAnnouncement()
{
    static Announcement known;
    return known;
}

std::vector<HidInterface> EnumerateVirtual()
{
    const std::string path = VirtualReaderAddress();
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0 || !S_ISSOCK(file.st_mode))
        return {};
    Announcement& known = KnownAnnouncement();
    if (!known.Describes(path, file)) {
        known = Announcement{};
        const int fd = Connect(path);
        std::array<uint8_t, IdentitySize> identity{};
        const bool announced = fd >= 0 && ::send(fd, &IdentifyRequest, 1, MSG_NOSIGNAL) == 1 &&
                               ReceivePacket(fd, identity.data(), IdentitySize) == IdentitySize;
        if (fd >= 0)
            ::close(fd);
        if (!announced)
            return {};
        known = {path, file.st_ino, file.st_ctim, DecodeIdentity(identity)};
    }
    return {{path, known.identity.vendorId, known.identity.productId}};
}

void* OpenVirtual(const std::string& path)
{
    const int fd = Connect(path);
    if (fd < 0)
        return nullptr;
    return new Connection{fd, ShippedReplyTimeoutMs};
}

bool WriteVirtual(void* device, const uint8_t* report)
{
    return ::send(static_cast<Connection*>(device)->fd, report, ReportSize, MSG_NOSIGNAL) == ReportSize;
}

int ReadVirtual(void* device, uint8_t* report, int timeoutMs)
{
    auto* connection = static_cast<Connection*>(device);
    if (connection->timeoutMs != timeoutMs) {
        if (!SetReceiveTimeout(connection->fd, timeoutMs))
            return -1;
        connection->timeoutMs = timeoutMs;
    }
    return ReceivePacket(connection->fd, report, ReportSize);
}

void CloseVirtual(void* device)
{
    auto* connection = static_cast<Connection*>(device);
    ::close(connection->fd);
    delete connection;
}

}  // namespace

const ReaderBackend& VirtualReaderBackend()
{
    static const ReaderBackend backend{EnumerateVirtual, OpenVirtual, WriteVirtual, ReadVirtual, CloseVirtual};
    return backend;
}

}  // namespace kx720
