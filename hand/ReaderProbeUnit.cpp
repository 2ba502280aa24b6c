#include "hand/ReaderProbeUnit.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "common/TranslationUnit.h"
#include "reader/shared/ReaderName.h"
#include "reader/shared/ReaderUsbIds.h"
#include "reader/shared/Sockets.h"

namespace {

// The reader's bus (USB), vendor and product as the kernel writes them in a hid device's uevent.
std::string ReaderHidId()
{
    char line[32];
    std::snprintf(line, sizeof(line), "HID_ID=0003:%08X:%08X", unsigned{kx720::ReaderVendorId},
                  unsigned{kx720::ReaderProductId});
    return line;
}

// The ids as lsusb lists them.
std::string ReaderUsbIdText()
{
    char text[16];
    std::snprintf(text, sizeof(text), "%04x:%04x", unsigned{kx720::ReaderVendorId}, unsigned{kx720::ReaderProductId});
    return text;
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

// As long as the library waits for a reply: a reader that takes longer to accept is no use to it either.
constexpr int ConnectTimeoutMs = 2000;

// Connects with a time limit, so that an address that drops packets does not hold up a start or a check.
TReaderProbe ProbeTcpReader(const std::string& text)
{
    const std::optional<kx720::net::TcpAddress> parsed = kx720::net::ParseTcpAddress(text);
    sockaddr_in address;
    if (!parsed || !kx720::net::ToSockaddr(*parsed, address))
        return {TReaderProbe::TState::Unopenable, text, Tr("not tcp:HOST:PORT with a numeric IPv4 host")};
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return {TReaderProbe::TState::Unopenable, text, std::strerror(errno)};
    int error = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ? 0 : errno;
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
    // A stopped reader accepts nobody: once its queue is full a connect would wait for it for ever.
    const bool connected = kx720::net::SetSendTimeout(fd, ConnectTimeoutMs) &&
                           ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    const int error = errno;
    ::close(fd);
    // EAGAIN: it is there but takes nobody now, which the library then finds as a reader that does not answer.
    if (connected || error == EAGAIN)
        return {TReaderProbe::TState::Openable, socketPath, {}};
    if (error == ENOENT)
        return {TReaderProbe::TState::NotFound, socketPath, {}};
    return {TReaderProbe::TState::Unopenable, socketPath, std::strerror(error)};
}

}  // namespace

std::string JoinedNames(const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

std::vector<TPresentReader> ListHidrawReaders(const std::string& sysClassHidraw, const std::string& devDir)
{
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sysClassHidraw, error))
        names.push_back(entry.path().filename().string());
    // hidraw2 before hidraw10, as the kernel numbered them.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<TPresentReader> readers;
    for (const std::string& name : names) {
        // The class entry links to .../hid device/hidraw/hidrawN; each ".." is taken from where the link led.
        if (!UeventNamesReader(std::filesystem::path(sysClassHidraw) / name / ".." / ".." / "uevent"))
            continue;
        const std::string node = (std::filesystem::path(devDir) / name).string();
        readers.push_back({kx720::ReaderNames(kx720::SysfsReaderPlace(sysClassHidraw, name, node)), node});
    }
    return readers;
}

std::vector<TPresentReader> ListReaders()
{
    return ListHidrawReaders("/sys/class/hidraw", "/dev");
}

bool Chooses(const std::string& chosen, const TPresentReader& reader, const std::vector<TPresentReader>& readers)
{
    const kx720::ReaderName name = kx720::ParseReaderName(chosen);
    if (name.kind == kx720::ReaderName::TKind::First)
        return !readers.empty() && readers.front().Node == reader.Node;
    const std::vector<std::string>& names = reader.Names;
    return std::find(names.begin(), names.end(), chosen) != names.end() ||
           (name.kind == kx720::ReaderName::TKind::Node && name.value == reader.Node);
}

TReaderProbe ProbeHidraw(const std::string& sysClassHidraw, const std::string& devDir, const std::string& chosen)
{
    const std::vector<TPresentReader> readers = ListHidrawReaders(sysClassHidraw, devDir);
    const auto found = std::find_if(readers.begin(), readers.end(),
                                    [&](const TPresentReader& reader) { return Chooses(chosen, reader, readers); });
    if (found == readers.end()) {
        TReaderProbe missing;
        missing.Chosen = chosen;
        for (const TPresentReader& reader : readers)
            missing.Present.push_back(reader.Names.empty() ? reader.Node : reader.Names.front());
        return missing;
    }
    const int fd = ::open(found->Node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {TReaderProbe::TState::Unopenable, found->Node, std::strerror(errno), chosen, {}, found->Names};
    ::close(fd);
    return {TReaderProbe::TState::Openable, found->Node, {}, chosen, {}, found->Names};
}

TReaderProbe ProbeReader(const std::string& chosen)
{
    const std::string virtualReader = VirtualReaderAddress(chosen);
    if (!virtualReader.empty()) {
        TReaderProbe probe = virtualReader.starts_with(kx720::net::TcpScheme) ? ProbeTcpReader(virtualReader)
                                                                              : ProbeVirtualReader(virtualReader);
        probe.Names = {virtualReader};
        return probe;
    }
    return ProbeHidraw("/sys/class/hidraw", "/dev", chosen);
}

std::string VirtualReaderAddress(const std::string& chosen)
{
    const kx720::ReaderName name = kx720::ParseReaderName(chosen);
    if (name.kind == kx720::ReaderName::TKind::VirtualReader)
        return name.value;
    const char* variable = std::getenv("KX720_VIRTUAL_READER");
    return variable ? variable : "";
}

bool VirtualReaderInUse(const std::string& chosen)
{
    return !VirtualReaderAddress(chosen).empty();
}

std::string VirtualReaderNotice(const std::string& chosen)
{
    const std::string address = VirtualReaderAddress(chosen);
    if (address.empty())
        return {};
    if (kx720::ParseReaderName(chosen).kind == kx720::ReaderName::TKind::VirtualReader)
        return Format(Tr("[Reader] Device names a virtual reader: the reader is the virtual reader at %1, no reader "
                         "hardware is used"),
                      address);
    return Format(Tr("KX720_VIRTUAL_READER is set: the reader is the virtual reader at %1, no reader hardware is used"),
                  address);
}

std::string ReaderProbeText(const TReaderProbe& probe)
{
    switch (probe.State) {
    case TReaderProbe::TState::NotFound:
        if (!probe.Chosen.empty() && probe.Device.empty())
            return Format(Tr("no reader on %1; present: %2"), probe.Chosen,
                          probe.Present.empty() ? Tr("none") : JoinedNames(probe.Present));
        return probe.Device.empty()
                   ? Format(Tr("no KX720 reader (USB %1) found: is it plugged in?"), ReaderUsbIdText())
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
    if (probe.Device.starts_with("/dev/"))
        return Format(Tr("KX720 reader %1 opens but does not answer: re-plug it"), probe.Device);
    return Format(Tr("KX720 reader %1 opens but does not answer: it is the virtual reader (KX720_VIRTUAL_READER); "
                     "is kx720-virtual-reader stopped (\"Stopped\" in its shell: fg, or kill -CONT) or silent?"),
                  probe.Device);
}
