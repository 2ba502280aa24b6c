// The USB reader through hidapi's hidraw backend. hidraw hands numbered reports over with their id in
// byte 0 in both directions, which is the report layout the core uses.
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "reader/shared/ReaderName.h"
#include "reader/src/ReaderBackend.h"
#include "reader/src/ReaderCore.h"

namespace kx720 {

namespace {

std::vector<HidInterface> EnumerateHid()
{
    std::vector<HidInterface> interfaces;
    hid_device_info* all = hid_enumerate(0, 0);  // 0, 0: every HID interface
    // A device without a node comes with a NULL path; it keeps its place in the order but cannot be opened.
    for (const hid_device_info* info = all; info; info = info->next) {
        const std::string node = info->path ? info->path : "";
        HidInterface& listed = interfaces.emplace_back(HidInterface{node, info->vendor_id, info->product_id});
        if (info->vendor_id != ReaderVendorId || info->product_id != ReaderProductId || !node.starts_with("/dev/"))
            continue;  // only a reader is chosen by name: nobody else's sysfs is read
        const ReaderPlace place = SysfsReaderPlace("/sys/class/hidraw", node.substr(node.rfind('/') + 1), node);
        listed.port = place.port;
        listed.serial = place.serial;
    }
    hid_free_enumeration(all);
    return interfaces;
}

// What the backend keeps between exports; every call comes under the export lock. Opening the hidraw node
// of a USB device that nobody holds open runs the kernel driver's open, which sleeps 50 ms, and a full
// enumeration reads every HID device through udev: on Linux both would dominate each export. So once the
// reader is found, one idle descriptor stays open on its node (never read, so it takes no replies from the
// handles), and the last enumeration is reused while that descriptor is alive and udev reports no hidraw
// device added or removed.
class DeviceSet {
public:
    // The interfaces a fresh enumeration would list.
    const std::vector<HidInterface>& Interfaces()
    {
        bool changed = Changed();
        if (FKeptFd >= 0 && HungUp(FKeptFd)) {
            DropKept();
            changed = true;
        }
        // Without a kept reader nothing says when it arrives (udev may not be running): enumerate every time.
        if (changed || FKeptFd < 0)
            FInterfaces = EnumerateHid();
        return FInterfaces;
    }

    // After a handle on path was opened: false when the device there is not the one listed for it.
    bool Keep(const std::string& path)
    {
        if (FKeptFd >= 0 && FKeptPath == path)
            return true;
        DropKept();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return true;  // the handle works; the next find tries again
        hidraw_devinfo info{};
        if (::ioctl(fd, HIDIOCGRAWINFO, &info) < 0) {
            ::close(fd);  // cannot tell which device this is: use the handle, keep nothing
            return true;
        }
        const auto listed = std::find_if(FInterfaces.begin(), FInterfaces.end(),
                                         [&](const HidInterface& hid) { return hid.path == path; });
        if (listed == FInterfaces.end() || static_cast<uint16_t>(info.vendor) != listed->vendorId ||
            static_cast<uint16_t>(info.product) != listed->productId) {
            ::close(fd);  // another device took the path: the list is stale, and without a kept reader it is renewed
            return false;
        }
        // While this descriptor is open the kernel keeps the node's number, so no other device can take the path.
        StartWatching();
        FKeptFd = fd;
        FKeptPath = path;
        return true;
    }

    // After path failed to open: the device there is gone or changed.
    void Forget(const std::string& path)
    {
        if (path == FKeptPath)
            DropKept();
    }

private:
    // The monitor starts before the list it guards is reused, so no change between the two goes unseen.
    void StartWatching()
    {
        if (FMonitor)
            return;
        udev* context = udev_new();
        udev_monitor* monitor = context ? udev_monitor_new_from_netlink(context, "udev") : nullptr;
        if (monitor && udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) >= 0 &&
            udev_monitor_enable_receiving(monitor) >= 0) {
            FContext = context;
            FMonitor = monitor;
            FChangedSinceStart = true;  // the list was taken before the monitor listened
            return;
        }
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }

    // True when a hidraw device came or went since the last call, or when nothing watches.
    bool Changed()
    {
        if (!FMonitor)
            return true;
        bool changed = FChangedSinceStart;
        FChangedSinceStart = false;
        while (udev_device* device = udev_monitor_receive_device(FMonitor)) {  // non-blocking
            udev_device_unref(device);
            changed = true;
        }
        return changed;
    }

    static bool HungUp(int fd)
    {
        pollfd node{fd, 0, 0};  // POLLHUP and POLLERR are reported without being asked for
        return ::poll(&node, 1, 0) < 0 || (node.revents & (POLLHUP | POLLERR | POLLNVAL));
    }

    void DropKept()
    {
        if (FKeptFd >= 0)
            ::close(FKeptFd);
        FKeptFd = -1;
        FKeptPath.clear();
    }

    std::vector<HidInterface> FInterfaces;
    int FKeptFd = -1;
    std::string FKeptPath;
    udev* FContext = nullptr;
    udev_monitor* FMonitor = nullptr;
    bool FChangedSinceStart = false;
};

DeviceSet& Devices()
{
    static DeviceSet devices;
    return devices;
}

std::vector<HidInterface> ListHid()
{
    return Devices().Interfaces();
}

void* OpenHid(const std::string& path)
{
    hid_device* device = path.empty() ? nullptr : hid_open_path(path.c_str());
    if (!device) {
        Devices().Forget(path);
        return nullptr;
    }
    if (!Devices().Keep(path)) {
        hid_close(device);
        return nullptr;
    }
    return device;
}

bool WriteHid(void* device, const uint8_t* report)
{
    return hid_write(static_cast<hid_device*>(device), report, ReportSize) == ReportSize;
}

// hid_read_timeout gives up with -1 (EINTR) when a signal arrives; the reply may still come within the limit.
int ReadHid(void* device, uint8_t* report, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int remainingMs = timeoutMs;
    for (;;) {
        errno = 0;
        const int length = hid_read_timeout(static_cast<hid_device*>(device), report, ReportSize, remainingMs);
        if (length != -1 || errno != EINTR)
            return length;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return 0;
        remainingMs = static_cast<int>(left.count());
    }
}

void CloseHid(void* device)
{
    hid_close(static_cast<hid_device*>(device));
}

}  // namespace

const ReaderBackend& HidapiBackend()
{
    static const ReaderBackend backend{ListHid, OpenHid, WriteHid, ReadHid, CloseHid};
    return backend;
}

}  // namespace kx720
