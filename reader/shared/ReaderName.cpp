#include "reader/shared/ReaderName.h"

#include <fstream>

#include "reader/shared/Sockets.h"

namespace kx720 {

namespace {

std::string_view Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool ReaderName::Names(const ReaderPlace& place) const
{
    switch (kind) {
    case TKind::First:
        return true;
    case TKind::UsbPort:
        return place.port == value;
    case TKind::Serial:
        return place.serial == value;
    case TKind::Node:
        return place.node == value;
    case TKind::VirtualReader:
    case TKind::Invalid:
        break;
    }
    return false;
}

ReaderName ParseReaderName(std::string_view text)
{
    text = Trimmed(text);
    if (text.empty())
        return {};
    for (const auto& [prefix, kind] :
         {std::pair{UsbNamePrefix, ReaderName::TKind::UsbPort}, std::pair{SerialNamePrefix, ReaderName::TKind::Serial},
          std::pair{HidrawNamePrefix, ReaderName::TKind::Node}})
        if (text.starts_with(prefix)) {
            if (text.size() == prefix.size())
                break;
            return {kind, std::string(text.substr(prefix.size()))};
        }
    if (net::ParseTcpAddress(std::string(text)) || text.starts_with('/'))
        return {ReaderName::TKind::VirtualReader, std::string(text)};
    return {ReaderName::TKind::Invalid, {}};
}

std::vector<std::string> ReaderNames(const ReaderPlace& place)
{
    std::vector<std::string> names;
    if (!place.port.empty())
        names.push_back(std::string(UsbNamePrefix) + place.port);
    if (!place.serial.empty())
        names.push_back(std::string(SerialNamePrefix) + place.serial);
    return names;
}

#ifndef _WIN32
namespace {

// The first line of a sysfs attribute; "" when it is not there.
std::string Attribute(const std::string& directory, const char* name)
{
    std::ifstream file(directory + "/" + name);
    std::string line;
    std::getline(file, line);
    return line;
}

}  // namespace

ReaderPlace SysfsReaderPlace(const std::string& sysClassHidraw, const std::string& name, const std::string& node)
{
    ReaderPlace place{node, {}, {}};
    // The class entry links to .../USB device/USB interface/hid device/hidraw/hidrawN, and the kernel takes each
    // ".." from where the link led; the USB device alone has a bus number and a devpath.
    std::string directory = sysClassHidraw + "/" + name + "/..";
    for (int level = 0; level < 4; ++level) {
        directory += "/..";
        const std::string busNumber = Attribute(directory, "busnum");
        const std::string devicePath = Attribute(directory, "devpath");
        if (busNumber.empty() || devicePath.empty())
            continue;
        place.port = busNumber + "-" + devicePath;
        place.serial = Attribute(directory, "serial");
        break;
    }
    return place;
}
#endif

}  // namespace kx720
