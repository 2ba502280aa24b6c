// The reader's presence on Linux: hidraw classes in sysfs, their /dev nodes, and the virtual reader's sockets.
#include "hand/ReaderPresenceUnit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "reader/shared/ReaderName.h"
#include "reader/shared/ReaderUsbIds.h"
#include "reader/shared/Sockets.h"

namespace {

using TState = TReaderReach::TState;

// The reader's bus (USB), vendor and product as the kernel writes them in a hid device's uevent.
std::string ReaderHidId()
{
    char line[32];
    std::snprintf(line, sizeof(line), "HID_ID=0003:%08X:%08X", unsigned{kx720::ReaderVendorId},
                  unsigned{kx720::ReaderProductId});
    return line;
}

bool UeventNamesReader(const std::filesystem::path& uevent)
{
    static const std::string readerHidId = ReaderHidId();
    std::ifstream file(uevent);
    std::string line;
    while (std::getline(file, line))
        if (line == readerHidId)
            return true;
    return false;
}

// Connects with a time limit, so that an address that drops packets does not hold up a start or a check.
std::optional<TReaderReach> ConnectTcpReader(const std::string& text, int limitMs)
{
    const std::optional<kx720::net::TcpAddress> parsed = kx720::net::ParseTcpAddress(text);
    sockaddr_in address;
    if (!parsed || !kx720::net::ToSockaddr(*parsed, address))
        return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return TReaderReach{TState::Unopenable, std::strerror(errno)};
    int error = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
        pollfd connecting{fd, POLLOUT, 0};
        socklen_t length = sizeof(error);
        if (::poll(&connecting, 1, limitMs) != 1)
            error = ETIMEDOUT;
        else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
    }
    ::close(fd);
    if (error == 0)
        return TReaderReach{TState::Openable};
    if (error == ECONNREFUSED)
        return TReaderReach{TState::NotFound};
    return TReaderReach{TState::Unopenable, std::strerror(error)};
}

TReaderReach ConnectSocketReader(const std::string& socketPath, int limitMs)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(address.sun_path))
        return {TState::Unopenable, std::strerror(ENAMETOOLONG)};
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {TState::Unopenable, std::strerror(errno)};
    // A stopped reader accepts nobody: once its queue is full a connect would wait for it for ever.
    const bool connected = kx720::net::SetSendTimeout(fd, limitMs) &&
                           ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    const int error = errno;
    ::close(fd);
    // EAGAIN: it is there but takes nobody now, which the library then finds as a reader that does not answer.
    if (connected || error == EAGAIN)
        return {TState::Openable};
    if (error == ENOENT)
        return {TState::NotFound};
    return {TState::Unopenable, std::strerror(error)};
}

}  // namespace

TDeviceTree SystemDeviceTree()
{
    return {"/sys/class/hidraw", "/dev"};
}

std::vector<TPresentReader> PresentReaders(const TDeviceTree& tree)
{
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tree.Classes, error))
        names.push_back(entry.path().filename().string());
    // hidraw2 before hidraw10, as the kernel numbered them.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<TPresentReader> readers;
    for (const std::string& name : names) {
        // The class entry links to .../hid device/hidraw/hidrawN; each ".." is taken from where the link led.
        if (!UeventNamesReader(std::filesystem::path(tree.Classes) / name / ".." / ".." / "uevent"))
            continue;
        const std::string node = (std::filesystem::path(tree.Nodes) / name).string();
        readers.push_back({kx720::ReaderNames(kx720::SysfsReaderPlace(tree.Classes, name, node)), node});
    }
    return readers;
}

TReaderReach OpenReaderNode(const std::string& node)
{
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {TState::Unopenable, std::strerror(errno)};
    ::close(fd);
    return {TState::Openable};
}

std::optional<TReaderReach> ConnectVirtualReader(const std::string& address, int limitMs)
{
    if (address.starts_with(kx720::net::TcpScheme))
        return ConnectTcpReader(address, limitMs);
    return ConnectSocketReader(address, limitMs);
}
