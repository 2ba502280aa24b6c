// The USB reader through the Windows HID class driver: interfaces found with SetupAPI, identified by their
// attributes, written through one handle and read through a second, overlapped one so that a read can be
// given up after its time limit. The driver hands reports over with their id in byte 0, as the core expects.
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
// This header lacks its own C linkage guard in the mingw-w64 versions we build with.
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "reader/src/ReaderBackend.h"
#include "reader/src/ReaderCore.h"

namespace kx720 {

namespace {

struct Device {
    HANDLE write = INVALID_HANDLE_VALUE;
    HANDLE read = INVALID_HANDLE_VALUE;
    HANDLE readEvent = nullptr;

    ~Device()
    {
        if (write != INVALID_HANDLE_VALUE)
            ::CloseHandle(write);
        if (read != INVALID_HANDLE_VALUE)
            ::CloseHandle(read);
        if (readEvent)
            ::CloseHandle(readEvent);
    }
};

HANDLE OpenPath(const std::string& path, DWORD access, DWORD flags)
{
    return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags,
                         nullptr);
}

// The interface's path and its device node, or nothing when the system cannot describe it.
std::optional<std::pair<std::string, DEVINST>> InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interface)
{
    DWORD size = 0;
    ::SetupDiGetDeviceInterfaceDetailA(set, &interface, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return std::nullopt;
    std::vector<char> storage(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    if (!::SetupDiGetDeviceInterfaceDetailA(set, &interface, detail, size, nullptr, &device))
        return std::nullopt;
    return std::pair{std::string(detail->DevicePath), device.DevInst};
}

// The first location path of the USB device the HID device hangs from (Device Manager's "Location paths",
// the same whenever it is plugged into the same port); "" when the system gives none.
std::string PortLocation(DEVINST hidDevice)
{
    DEVINST usbDevice = 0;
    if (::CM_Get_Parent(&usbDevice, hidDevice, 0) != CR_SUCCESS)
        return {};
    char paths[1024] = {};  // REG_MULTI_SZ: the first path ends at the first NUL
    ULONG length = sizeof(paths) - 2;
    if (::CM_Get_DevNode_Registry_PropertyA(usbDevice, CM_DRP_LOCATION_PATHS, nullptr, paths, &length, 0) != CR_SUCCESS)
        return {};
    return paths;
}

// The serial number the device reports, UTF-8; "" when it reports none.
std::string SerialNumber(HANDLE handle)
{
    wchar_t serial[127] = {};  // the longest USB string descriptor, and a NUL
    if (!::HidD_GetSerialNumberString(handle, serial, sizeof(serial) - sizeof(wchar_t)))
        return {};
    char text[4 * 127] = {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, serial, -1, text, sizeof(text), nullptr, nullptr);
    return length > 0 ? text : "";
}

// Opened read/write for the moment it takes to read the ids; an interface that cannot be opened (a keyboard
// or mouse the system keeps for itself) is listed with ids 0, so it never matches. A reader's port and serial
// number are read too, for choosing it by name.
HidInterface Identify(const std::string& path, DEVINST device)
{
    HidInterface found{path, 0, 0};
    const HANDLE handle = OpenPath(path, GENERIC_READ | GENERIC_WRITE, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return found;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(attributes);
    if (::HidD_GetAttributes(handle, &attributes)) {
        found.vendorId = attributes.VendorID;
        found.productId = attributes.ProductID;
    }
    if (found.vendorId == ReaderVendorId && found.productId == ReaderProductId) {
        found.port = PortLocation(device);
        found.serial = SerialNumber(handle);
    }
    ::CloseHandle(handle);
    return found;
}

std::vector<HidInterface> EnumerateWindowsHid()
{
    GUID hidClass;
    ::HidD_GetHidGuid(&hidClass);
    const HDEVINFO set = ::SetupDiGetClassDevsA(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    std::vector<HidInterface> interfaces;
    if (set == INVALID_HANDLE_VALUE)
        return interfaces;
    for (DWORD index = 0; index < MaxInterfaces; ++index) {
        SP_DEVICE_INTERFACE_DATA interface {
        };
        interface.cbSize = sizeof(interface);
        if (!::SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &interface))
            continue;
        const auto path = InterfacePath(set, interface);
        if (!path)
            break;  // the set can no longer be trusted: the search ends here
        interfaces.push_back(Identify(path->first, path->second));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return interfaces;
}

void* OpenWindowsHid(const std::string& path)
{
    auto device = std::make_unique<Device>();
    device->write = OpenPath(path, GENERIC_READ | GENERIC_WRITE, 0);
    device->read = OpenPath(path, GENERIC_READ, FILE_FLAG_OVERLAPPED);
    device->readEvent = ::CreateEventA(nullptr, TRUE, TRUE, nullptr);  // manual reset, initially signalled
    // A reader whose read side cannot be opened could never answer: it is passed over like one not found.
    if (device->write == INVALID_HANDLE_VALUE || device->read == INVALID_HANDLE_VALUE || !device->readEvent)
        return nullptr;
    return device.release();
}

bool WriteWindowsHid(void* device, const uint8_t* report)
{
    uint8_t sent[ReportSize];
    std::copy_n(report, ReportSize, sent);
    DWORD written = 0;
    return ::WriteFile(static_cast<Device*>(device)->write, sent, ReportSize, &written, nullptr) &&
           written == ReportSize;
}

int ReadWindowsHid(void* opened, uint8_t* report, int timeoutMs)
{
    auto* device = static_cast<Device*>(opened);
    OVERLAPPED overlapped{};
    overlapped.hEvent = device->readEvent;
    ::ResetEvent(device->readEvent);
    DWORD length = 0;
    if (!::ReadFile(device->read, report, ReportSize, &length, &overlapped) && ::GetLastError() != ERROR_IO_PENDING)
        return -1;  // the device is gone
    if (::WaitForSingleObject(device->readEvent, static_cast<DWORD>(timeoutMs)) == WAIT_TIMEOUT) {
        ::CancelIo(device->read);
        // The cancelled read still owns report and overlapped until it has finished.
        ::GetOverlappedResult(device->read, &overlapped, &length, TRUE);
        ::ResetEvent(device->readEvent);
        return 0;
    }
    const bool done = ::GetOverlappedResult(device->read, &overlapped, &length, FALSE);
    ::ResetEvent(device->readEvent);
    return done ? static_cast<int>(length) : -1;
}

void CloseWindowsHid(void* device)
{
    delete static_cast<Device*>(device);
}

}  // namespace

const ReaderBackend& WindowsHidBackend()
{
    static const ReaderBackend backend{EnumerateWindowsHid, OpenWindowsHid, WriteWindowsHid, ReadWindowsHid,
                                       CloseWindowsHid};
    return backend;
}

}  // namespace kx720
