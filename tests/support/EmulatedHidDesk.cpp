/*
 * Builds HID devices in a umockdev test bed and plays the reader behind their nodes. Plug
 * describes the device chain to the test bed and notes it under its slot; Serve then sets the
 * node's ioctl answers and starts a responder on the pty master, so it needs a plugged slot with a
 * node. The responder's thread gathers bytes into whole reports, records each one, and either runs
 * a registered action or lets the card model answer. Desk and responder each have their own mutex,
 * and the responder holds its own neither while an action runs nor while it writes. Unplugged
 * responders are kept until the desk goes, so references to them stay valid.
 */
#include "tests/support/EmulatedHidDesk.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace kx720 {

namespace {

// Vendor-defined page, report id 1, 19 data bytes in and 19 out: the reader's 20-byte reports.
const char ReaderReportDescriptor[] = "0600FF0901A1018501150026FF007508951309018102951309019102C0";

// Conversions that a format doesn't use leave their arguments ignored, so one helper serves one to
// three numbers. Text beyond 159 characters would be cut off.
std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

EmulatedReaderResponder::EmulatedReaderResponder(int masterFd)
    : FMasterFd(masterFd)
{
    // Reports are binary: no line discipline between the node and the responder.
    termios raw{};
    // Raw mode keeps bytes such as 0x03 or 0x0D in a report from being taken as an interrupt or a
    // line end. If the attributes can't be read, they are left alone.
    if (::tcgetattr(FMasterFd, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(FMasterFd, TCSANOW, &raw);
    }
    // The thread starts last because Run uses the other members at once.
    FThread = std::thread([this] { Run(); });
}

EmulatedReaderResponder::~EmulatedReaderResponder()
{
    // The thread must be over before the members it uses are destroyed; destroying a joinable
    // std::thread would also terminate the program.
    Stop();
}

void EmulatedReaderResponder::Stop()
{
    FStopping = true;
    // A second call finds nothing to join and returns. A thread can't join itself, so a call from
    // an action only leaves the flag set, and the destructor joins later from another thread.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void EmulatedReaderResponder::EditModel(const std::function<void(CardModel&)>& change)
{
    // change runs with FMutex held, so it must not call back into methods that lock it, such as
    // Commands or PlaceTag; the mutex isn't recursive.
    std::lock_guard<std::mutex> lock(FMutex);
    change(FModel);
}

void EmulatedReaderResponder::PlaceTag(const VirtualTag& tag)
{
    EditModel([&](CardModel& model) { model.PlaceTag(tag); });
}

std::vector<Report> EmulatedReaderResponder::Commands() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FCommands;
}

// Ending the withholding sends nothing by itself: replies already held wait for SendHeldReplies,
// while later ones go out directly.
void EmulatedReaderResponder::SetWithheld(bool withheld)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FWithheld = withheld;
}

void EmulatedReaderResponder::SendHeldReplies()
{
    std::vector<Report> held;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // The swap empties FHeld under the lock, so each held reply is taken once and the writing
        // happens without the lock.
        held.swap(FHeld);
    }
    for (const Report& reply : held)
        WriteReply(reply);
}

void EmulatedReaderResponder::OnCommand(uint8_t code, std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(FMutex);
    // A later action for the same code replaces the earlier one.
    FActions[code] = std::move(action);
}

bool EmulatedReaderResponder::WaitForCommands(size_t count) const
{
    std::unique_lock<std::mutex> lock(FMutex);
    // count is the total since the responder started, not the number of new commands: after two
    // commands, a wait for 3 needs one more. It can return before the command's action or reply is
    // finished.
    return FArrived.wait_for(lock, std::chrono::seconds(30), [&] { return FCommands.size() >= count; });
}

void EmulatedReaderResponder::Run()
{
    // The pty delivers a stream of bytes, so a report may come in pieces: after 12 of 20 bytes,
    // received is 12 and the next read asks for the remaining 8.
    Report command{};
    size_t received = 0;
    while (!FStopping) {
        pollfd node{FMasterFd, POLLIN, 0};
        // The 20 ms limit lets the loop notice FStopping while no data comes.
        if (::poll(&node, 1, 20) <= 0)
            continue;
        // A hang-up or error without POLLIN is treated like a failed read. poll reports such a
        // state at once, so without the pause below the loop would spin.
        const ssize_t length =
            (node.revents & POLLIN) ? ::read(FMasterFd, command.data() + received, command.size() - received) : -1;
        if (length <= 0) {
            // EIO (or a hang-up) while nobody has the node open: wait for the next open.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        received += static_cast<size_t>(length);
        if (received < command.size())
            continue;
        received = 0;
        Answer(command);
    }
}

void EmulatedReaderResponder::Answer(const Report& command)
{
    // The action is copied under the lock and run after it is released, so it may use this
    // responder's locking methods, or unplug the device.
    std::function<void()> action;
    Report reply{};
    bool send = false;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // The command is recorded before it is handled, so those with an action count for
        // WaitForCommands too.
        FCommands.push_back(command);
        FArrived.notify_all();
        const auto found = FActions.find(command[1]);
        if (found != FActions.end()) {
            action = found->second;
        } else {
            // The model handles the command even while replies are withheld, so its state moves on
            // and only the sending is put off. A command with an action doesn't reach the model.
            reply = FModel.Answer(command);
            if (FWithheld)
                FHeld.push_back(reply);
            else
                send = true;
        }
    }
    if (action)
        action();
    if (send)
        WriteReply(reply);
}

void EmulatedReaderResponder::WriteReply(const Report& reply)
{
    // A short or failed write is only reported on standard error, and the thread goes on serving.
    if (::write(FMasterFd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
        std::perror("emulated reader reply");
}

EmulatedHidDesk::EmulatedHidDesk()
    : FTestbed(umockdev_testbed_new())
{
    // Without the wrapper's preloaded library, file accesses would go to the machine's real /dev
    // and /sys.
    if (!umockdev_in_mock_environment())
        throw std::runtime_error("run under umockdev-wrapper");
    // The caller owns the returned string, so it is copied and then freed with GLib's own
    // function.
    gchar* root = umockdev_testbed_get_root_dir(FTestbed);
    FRootDir = root;
    g_free(root);
}

EmulatedHidDesk::~EmulatedHidDesk()
{
    // The responders' threads end here, before the test bed whose pty masters they use is
    // released.
    FResponders.clear();
    FRetired.clear();
    g_object_unref(FTestbed);
}

EmulatedHidDesk::Device& EmulatedHidDesk::Plug(int slot, uint16_t vendorId, uint16_t productId, bool withNode,
                                               std::string port, const std::string& serial)
{
    std::lock_guard<std::mutex> lock(FMutex);
    // Minors aren't reused: nine devices plugged into a new desk get 0 to 8, and a replug of slot
    // 4 then becomes "1-004-9" with node /dev/hidraw9.
    const int minor = FNextMinor++;
    if (port.empty())
        port = Format("3-%u", slot + 1);
    // The slot orders the paths; the minor keeps a replugged device's path new, as the test bed needs, so the
    // port is told by busnum and devpath, as the kernel also gives it.
    const std::string usbName = Format("1-%03u-%u", slot, minor);
    // The first dash splits bus from path: "3-1.2" gives busnum 3 and devpath 1.2.
    const size_t dash = port.find('-');
    Device device{vendorId, productId, withNode, port, serial, "/devices/pci0000:00/0000:00:14.0/usb1/" + usbName,
                  "",       ""};
    const std::string interfacePath = device.usbPath + "/" + usbName + ":1.0";
    const std::string hidPath = interfacePath + Format("/0003:%04X:%04X", vendorId, productId) + Format(".%04X", minor);
    device.hidrawPath = hidPath + Format("/hidraw/hidraw%u", minor);
    // Four devices are described from parent to child, separated by blank lines: USB device,
    // interface, HID device and hidraw. "E:" lines are udev properties, "A:" lines sysfs
    // attributes, and "H:" an attribute given in hex.
    std::string record =
        "P: " + device.usbPath + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n" +
        Format("A: idVendor=%04x\nA: idProduct=%04x\n", vendorId, productId) + "A: busnum=" + port.substr(0, dash) +
        "\nA: devpath=" + port.substr(dash + 1) + "\nA: manufacturer=Desk maker\nA: product=Desk device\n" +
        (serial.empty() ? "" : "A: serial=" + serial + "\n") + "\n" + "P: " + interfacePath +
        "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber=00\n\n" + "P: " + hidPath +
        "\nE: SUBSYSTEM=hid\n" + Format("E: HID_ID=0003:%08X:%08X\n", vendorId, productId) +
        "E: HID_NAME=Desk device\nE: HID_UNIQ=\nH: report_descriptor=" + ReaderReportDescriptor + "\n\n" +
        "P: " + device.hidrawPath + "\nE: SUBSYSTEM=hidraw\n" + Format("A: dev=245:%u\n", minor);
    // Without a node the device is still listed, but node stays "" and there is nothing to open.
    if (withNode) {
        device.node = Format("/dev/hidraw%u", minor);
        // "N:" without contents gives the node a pty whose master the responder serves.
        record += Format("N: hidraw%u\nE: DEVNAME=/dev/hidraw%u\n", minor, minor);
    }
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(FTestbed, record.c_str(), &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("emulated device: " + message);
    }
    // The slot is filled only after the test bed has accepted the device; an earlier device's
    // entry is overwritten.
    return FDevices[slot] = device;
}

void EmulatedHidDesk::AddOtherHid(int slot, uint16_t vendorId, uint16_t productId, bool withNode)
{
    Plug(slot, vendorId, productId, withNode);
}

EmulatedReaderResponder& EmulatedHidDesk::AddReader(int slot, uint16_t productId, int openedProductId)
{
    Plug(slot, 0x0483, productId, true);
    // The listing carries productId while the opened node reports the id passed here, which is how
    // the two can be made to differ.
    return Serve(slot, openedProductId < 0 ? productId : static_cast<uint16_t>(openedProductId));
}

EmulatedReaderResponder& EmulatedHidDesk::AddReaderOnPort(int slot, const std::string& port, const std::string& serial)
{
    Plug(slot, 0x0483, 0x5750, true, port, serial);
    return Serve(slot, 0x5750);
}

EmulatedReaderResponder& EmulatedHidDesk::Serve(int slot, uint16_t openedProductId)
{
    std::lock_guard<std::mutex> lock(FMutex);
    // at throws std::out_of_range for a slot that was never plugged.
    const Device& device = FDevices.at(slot);
    const std::string& node = device.node;
    // hidapi checks that a node is hidraw by asking for its report descriptor's size.
    const std::string ioctlFile = FRootDir + node.substr(4) + ".ioctl";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded. The size is half the count of hex digits, 58 / 2 = 29, written as 1D000000. Ids
    // 0483 and 5750 become 83045057.
    std::ofstream(ioctlFile) << "@DEV " << node << " (ioctl)\n"
                             << Format("HIDIOCGRDESCSIZE 0 %02X000000\n", (sizeof ReaderReportDescriptor - 1) / 2)
                             // bus type USB, then vendor and product, lowest byte first
                             << Format("HIDIOCGRAWINFO 0 03000000%02X%02X", device.vendorId & 0xFF,
                                       device.vendorId >> 8)
                             << Format("%02X%02X\n", openedProductId & 0xFF, openedProductId >> 8);
    GError* error = nullptr;
    if (!umockdev_testbed_load_ioctl(FTestbed, node.c_str(), ioctlFile.c_str(), &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("emulated ioctl: " + message);
    }
    // The test bed keeps ownership of this descriptor; the responder only borrows it.
    const int master = umockdev_testbed_get_dev_fd(FTestbed, node.c_str());
    if (master < 0)
        throw std::runtime_error("no pty behind " + node);
    auto& responder = FResponders[slot];
    responder = std::make_unique<EmulatedReaderResponder>(master);
    return *responder;
}

EmulatedReaderResponder& EmulatedHidDesk::AddReaderAmongOthers()
{
    AddOtherHid(0, 0x046D, 0xC31C);  // keyboard
    AddOtherHid(1, 0x046D, 0xC077);  // mouse
    AddOtherHid(2, 0x0483, 0x5740);  // another device of the reader's maker
    AddOtherHid(3, 0x0C2E, 0x0B61);  // barcode scanner
    // On a new desk the reader comes fifth and gets minor 4. The returned reference outlasts the
    // later additions because the responder lives on the heap.
    EmulatedReaderResponder& reader = AddReader(4);
    AddOtherHid(5, 0x0483, 0xDF11);
    AddOtherHid(6, 0x1A86, 0xE026);
    AddOtherHid(7, 0x0801, 0x0003);  // card swipe
    AddOtherHid(8, 0x05AC, 0x024F);
    return reader;
}

void EmulatedHidDesk::Unplug(int slot)
{
    std::lock_guard<std::mutex> lock(FMutex);
    Device& device = FDevices.at(slot);
    // The master and the pty's name are looked up first, while the node still exists; the removal
    // below takes it away.
    const int master = device.node.empty() ? -1 : umockdev_testbed_get_dev_fd(FTestbed, device.node.c_str());
    std::string pty(64, '\0');
    const ssize_t ptyLength = ::readlink((FRootDir + device.node).c_str(), pty.data(), pty.size());
    // A device without a node, or a failed readlink, leaves pty empty, and the cleanup at the end
    // is skipped.
    pty.resize(ptyLength > 0 ? static_cast<size_t>(ptyLength) : 0);
    // The test bed announces the USB device's removal only; the kernel announces every device under it.
    umockdev_testbed_uevent(FTestbed, ("/sys" + device.hidrawPath).c_str(), "remove");
    umockdev_testbed_remove_device(FTestbed, ("/sys" + device.usbPath).c_str());
    const auto responder = FResponders.find(slot);
    if (responder != FResponders.end()) {
        // The thread is stopped before its descriptor is replaced. The object is then kept, not
        // destroyed, because this call may come from its own thread, which couldn't join itself.
        responder->second->Stop();
        FRetired.push_back(std::move(responder->second));
        FResponders.erase(responder);
    }
    if (master >= 0) {
        // Closing the master hangs the node up for whoever holds it. The test bed closes its fds itself later,
        // so the number is left pointing at /dev/null instead of being freed for reuse.
        const int placeholder = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(placeholder, master);
        ::close(placeholder);
    }
    if (!pty.empty()) {
        // The test bed maps ptys to nodes and would refuse the freed pty's number for the next node.
        std::string mapped = pty.substr(1);
        // "/dev/pts/7" becomes "dev_pts_7", so the file removed is /dev/.ptymap/_dev_pts_7 under
        // the test bed's root.
        for (char& c : mapped)
            if (c == '/')
                c = '_';
        ::unlink((FRootDir + "/dev/.ptymap/_" + mapped).c_str());
    }
}

EmulatedReaderResponder& EmulatedHidDesk::Replug(int slot)
{
    // Unplug leaves the slot's entry in FDevices, which is where the port is found again.
    return ReplugInto(slot, FDevices.at(slot).port);
}

EmulatedReaderResponder& EmulatedHidDesk::ReplugInto(int slot, const std::string& port)
{
    // A copy is needed because Plug overwrites the slot's entry. The new responder starts with a
    // fresh model, so tags and actions have to be set again, and its node reports the listed
    // product id.
    const Device old = FDevices.at(slot);
    Plug(slot, old.vendorId, old.productId, true, port, old.serial);
    return Serve(slot, old.productId);
}

void EmulatedHidDesk::BreakNode(int slot)
{
    // Only the node's file goes; the sysfs entries stay, so enumeration still finds the device.
    std::lock_guard<std::mutex> lock(FMutex);
    ::unlink((FRootDir + FDevices.at(slot).node).c_str());
}

std::string EmulatedHidDesk::NodeAt(int slot) const
{
    std::lock_guard<std::mutex> lock(FMutex);
    // After Unplug this still gives the old node's name, until the slot is plugged again.
    return FDevices.at(slot).node;
}

}  // namespace kx720
