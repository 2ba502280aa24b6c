// A reader's name, one set of forms for the library's SelectReader and KX720_READER, the program's
// [Reader] Device= and its listing: by USB port (stable while it stays in the same port), by serial number
// (where the reader reports one), by device node (not stable: the number changes on a re-plug), or a virtual
// reader's address.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kx720 {

// What a reader's names are made of.
struct ReaderPlace {
    // The node the backend opens: /dev/hidrawN, on Windows the HID interface's path.
    std::string node;
    // The USB port path ("1-1.2", as in /sys/bus/usb/devices/; on Windows the device's location path); "" if unknown.
    std::string port;
    // The serial number the device reports; "" when it reports none.
    std::string serial;
};

constexpr std::string_view UsbNamePrefix = "usb:", SerialNamePrefix = "serial:", HidrawNamePrefix = "hidraw:";

struct ReaderName {
    enum class TKind { First, UsbPort, Serial, Node, VirtualReader, Invalid };
    TKind kind = TKind::First;
    // The port path, serial number, node or virtual reader's address; "" for First and Invalid.
    std::string value;

    // True when this name chooses the reader at place: First every one, VirtualReader and Invalid none.
    bool Names(const ReaderPlace& place) const;
};

// "" (or only blanks): the first reader; "usb:PORT", "serial:TEXT", "hidraw:NODE"; "tcp:HOST:PORT" or an
// absolute Unix socket path: that virtual reader. Anything else, or a form with nothing after its prefix, is
// Invalid.
ReaderName ParseReaderName(std::string_view text);

// The stable names of a reader at place: usb:, then serial: where it has one. (hidraw: is accepted, never
// listed: its number changes.)
std::vector<std::string> ReaderNames(const ReaderPlace& place);

#ifndef _WIN32
// The port and serial number of hidraw node name (hidrawN) from the USB device above it in the sysfs tree
// sysClassHidraw (normally /sys/class/hidraw); both "" for a device that is not on USB.
ReaderPlace SysfsReaderPlace(const std::string& sysClassHidraw, const std::string& name, const std::string& node);
#endif

}  // namespace kx720
