#include "hand/ReaderProbeUnit.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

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
    const char* socketPath = std::getenv("KX720_VIRTUAL_READER");
    if (socketPath && *socketPath)
        return ProbeVirtualReader(socketPath);
    return ProbeHidraw("/sys/class/hidraw", "/dev");
}

std::string ReaderProbeText(const TReaderProbe& probe)
{
    switch (probe.State) {
    case TReaderProbe::TState::NotFound:
        return probe.Device.empty() ? "no KX720 reader (USB 0483:5750) found: is it plugged in?"
                                    : "no KX720 reader found: nothing at " + probe.Device + " (KX720_VIRTUAL_READER)";
    case TReaderProbe::TState::Unopenable:
        if (probe.Device.starts_with("/dev/"))
            return "KX720 reader found but cannot be opened: " + probe.Device + ": " + probe.Reason +
                   " - install the udev rule 60-kx720-reader.rules, re-plug the reader, and run as the desk"
                   " user or a member of group plugdev";
        return "KX720 reader found but cannot be opened: " + probe.Device + ": " + probe.Reason +
               " - is kx720-virtual-reader running there, and may this user reach it?";
    case TReaderProbe::TState::Openable:
        break;
    }
    return "KX720 reader " + probe.Device + " opens but does not answer: re-plug it";
}
