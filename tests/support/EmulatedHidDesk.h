// HID devices on an emulated desk (umockdev): sysfs chains hidraw -> hid -> USB interface -> USB device that
// hidapi's hidraw backend enumerates and opens, with a responder thread answering as a reader on each reader
// node. Programs using it run under umockdev-wrapper.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/virtual-reader/CardModel.h"

struct _UMockdevTestbed;

namespace kx720 {

// Answers the reports written to one emulated node from a card model, on its own thread.
class EmulatedReaderResponder {
public:
    // Serves masterFd (the pty master behind the node); the fd stays its owner's.
    explicit EmulatedReaderResponder(int masterFd);
    ~EmulatedReaderResponder();
    EmulatedReaderResponder(const EmulatedReaderResponder&) = delete;
    EmulatedReaderResponder& operator=(const EmulatedReaderResponder&) = delete;

    void EditModel(const std::function<void(CardModel&)>& change);
    void PlaceTag(const VirtualTag& tag);
    // Commands received so far, in order.
    std::vector<Report> Commands() const;
    // While withheld, commands are taken and carried out but their replies are kept back.
    void SetWithheld(bool withheld);
    // Sends the replies kept back so far, oldest first.
    void SendHeldReplies();
    // action runs on the responder's thread instead of answering a command with this code.
    void OnCommand(uint8_t code, std::function<void()> action);
    // Waits (generously) until count commands have arrived; false if they did not.
    bool WaitForCommands(size_t count) const;
    // Ends the thread; from the responder's own thread it only asks, and the thread ends after the action.
    void Stop();

private:
    void Run();
    void Answer(const Report& command);
    void WriteReply(const Report& reply);

    const int FMasterFd;
    mutable std::mutex FMutex;
    mutable std::condition_variable FArrived;
    CardModel FModel;
    std::vector<Report> FCommands;
    std::vector<Report> FHeld;
    bool FWithheld = false;
    std::map<uint8_t, std::function<void()>> FActions;
    std::atomic<bool> FStopping{false};
    std::thread FThread;
};

class EmulatedHidDesk {
public:
    EmulatedHidDesk();
    ~EmulatedHidDesk();
    EmulatedHidDesk(const EmulatedHidDesk&) = delete;
    EmulatedHidDesk& operator=(const EmulatedHidDesk&) = delete;

    // A HID device that is not answered (a keyboard, a scanner) at slot; slots give the enumeration order.
    void AddOtherHid(int slot, uint16_t vendorId, uint16_t productId, bool withNode = true);
    // A reader at slot with its responder; a productId other than the reader's makes a look-alike. The opened
    // node tells the kernel's ids; openedProductId other than productId makes it disagree with the listing.
    EmulatedReaderResponder& AddReader(int slot, uint16_t productId = 0x5750, int openedProductId = -1);
    // A reader at slot plugged into the USB port with this path ("1-1.2"), reporting serial unless it is "".
    EmulatedReaderResponder& AddReaderOnPort(int slot, const std::string& port, const std::string& serial = "");
    // The usual desk: eight other HID devices, some from the reader's maker, around a reader at slot 4.
    EmulatedReaderResponder& AddReaderAmongOthers();
    // Takes the device at slot away, as a pulled USB plug: udev sees it removed and its node hangs up.
    // Callable from a responder's OnCommand action.
    void Unplug(int slot);
    // Plugs the reader at slot in again after Unplug, into the same port, on a new node, with a fresh responder.
    EmulatedReaderResponder& Replug(int slot);
    // The same into another port.
    EmulatedReaderResponder& ReplugInto(int slot, const std::string& port);
    // Makes the node at slot fail to open; the device stays listed.
    void BreakNode(int slot);
    // The device node at slot ("/dev/hidrawN"), "" for a device without one.
    std::string NodeAt(int slot) const;

private:
    struct Device {
        uint16_t vendorId;
        uint16_t productId;
        bool withNode;
        std::string port;
        std::string serial;
        std::string usbPath;
        std::string hidrawPath;
        std::string node;
    };

    // port "": a port of its own on bus 3, away from the ones tests name.
    Device& Plug(int slot, uint16_t vendorId, uint16_t productId, bool withNode, std::string port = "",
                 const std::string& serial = "");
    EmulatedReaderResponder& Serve(int slot, uint16_t openedProductId);

    _UMockdevTestbed* FTestbed;
    std::string FRootDir;
    mutable std::mutex FMutex;  // responder threads unplug too
    std::map<int, Device> FDevices;
    std::map<int, std::unique_ptr<EmulatedReaderResponder>> FResponders;
    // Unplugged responders, ended when the desk goes (one may be the thread that unplugged).
    std::vector<std::unique_ptr<EmulatedReaderResponder>> FRetired;
    int FNextMinor = 0;
};

}  // namespace kx720
