#include "hand/ReaderProbeUnit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "common/TranslationUnit.h"

namespace {

// The reader's bus (USB), vendor and product as the kernel writes them in a hid device's uevent.
constexpr const char* ReaderHidId = "HID_ID=0003:00000483:00005750";

bool UeventNamesReader(const std::filesystem::path& uevent)
{
    std::ifstream file(uevent);
    std::string line;
    while (std::getline(file, line))
        if (line == ReaderHidId)
            return true;
    return false;
}

// As long as the library waits for a reply: a reader that takes longer to accept is no use to it either.
constexpr int ConnectTimeoutMs = 2000;
constexpr std::string_view TcpScheme = "tcp:";

// KX720_VIRTUAL_READER's TCP form "tcp:HOST:PORT" with a numeric IPv4 host, as the reader library reads it.
// Parsed here: the library's own parser is private to it, and its public header is no place for a helper
// that only this probe needs.
std::optional<sockaddr_in> TcpReaderAddress(std::string_view text)
{
    text.remove_prefix(TcpScheme.size());
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    const std::string host(text.substr(0, colon));
    const std::string_view portText = text.substr(colon + 1);
    uint16_t port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() ||
        ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return std::nullopt;
    address.sin_port = htons(port);
    return address;
}

// Connects with a time limit, so that an address that drops packets does not hold up a start or a check.
TReaderProbe ProbeTcpReader(const std::string& text)
{
    const std::optional<sockaddr_in> address = TcpReaderAddress(text);
    if (!address)
        return {TReaderProbe::TState::Unopenable, text, Tr("not tcp:HOST:PORT with a numeric IPv4 host")};
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return {TReaderProbe::TState::Unopenable, text, std::strerror(errno)};
    int error = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
        pollfd connecting{fd, POLLOUT, 0};
        socklen_t length = sizeof(error);
        if (::poll(&connecting, 1, ConnectTimeoutMs) != 1)
            error = ETIMEDOUT;
        else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
    }
    ::close(fd);
    if (error == 0)
        return {TReaderProbe::TState::Openable, text, {}};
    if (error == ECONNREFUSED)
        return {TReaderProbe::TState::NotFound, text, {}};
    return {TReaderProbe::TState::Unopenable, text, std::strerror(error)};
}

TReaderProbe ProbeVirtualReader(const std::string& socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(address.sun_path))
        return {TReaderProbe::TState::Unopenable, socketPath, std::strerror(ENAMETOOLONG)};
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {TReaderProbe::TState::Unopenable, socketPath, std::strerror(errno)};
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    const int error = errno;
    ::close(fd);
    if (connected)
        return {TReaderProbe::TState::Openable, socketPath, {}};
    if (error == ENOENT)
        return {TReaderProbe::TState::NotFound, socketPath, {}};
    return {TReaderProbe::TState::Unopenable, socketPath, std::strerror(error)};
}

}  // namespace

TReaderProbe ProbeHidraw(const std::string& sysClassHidraw, const std::string& devDir)
{
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sysClassHidraw, error))
        names.push_back(entry.path().filename().string());
    // hidraw2 before hidraw10, as the kernel numbered them.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const std::string& name : names) {
        if (!UeventNamesReader(std::filesystem::path(sysClassHidraw) / name / "device" / "uevent"))
            continue;
        const std::string node = (std::filesystem::path(devDir) / name).string();
        const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return {TReaderProbe::TState::Unopenable, node, std::strerror(errno)};
        ::close(fd);
        return {TReaderProbe::TState::Openable, node, {}};
    }
    return {};
}

TReaderProbe ProbeReader()
{
    const char* virtualReader = std::getenv("KX720_VIRTUAL_READER");
    if (virtualReader && *virtualReader)
        return std::string_view(virtualReader).starts_with(TcpScheme) ? ProbeTcpReader(virtualReader)
                                                                      : ProbeVirtualReader(virtualReader);
    return ProbeHidraw("/sys/class/hidraw", "/dev");
}

std::string VirtualReaderNotice()
{
    const char* address = std::getenv("KX720_VIRTUAL_READER");
    if (!address || !*address)
        return {};
    return Format(Tr("KX720_VIRTUAL_READER is set: the reader is the virtual reader at %1, no reader hardware is used"),
                  address);
}

std::string ReaderProbeText(const TReaderProbe& probe)
{
    switch (probe.State) {
    case TReaderProbe::TState::NotFound:
        return probe.Device.empty()
                   ? Tr("no KX720 reader (USB 0483:5750) found: is it plugged in?")
                   : Format(Tr("no KX720 reader found: nothing at %1 (KX720_VIRTUAL_READER)"), probe.Device);
    case TReaderProbe::TState::Unopenable:
        if (probe.Device.starts_with("/dev/"))
            return Format(Tr("KX720 reader found but cannot be opened: %1: %2 - install the udev rule "
                             "60-kx720-reader.rules, re-plug the reader, and run as the desk user or a member of "
                             "group plugdev"),
                          probe.Device, probe.Reason);
        return Format(Tr("KX720 reader found but cannot be opened: %1: %2 - is kx720-virtual-reader running there, "
                         "and may this user reach it?"),
                      probe.Device, probe.Reason);
    case TReaderProbe::TState::Openable:
        break;
    }
    return Format(Tr("KX720 reader %1 opens but does not answer: re-plug it"), probe.Device);
}
