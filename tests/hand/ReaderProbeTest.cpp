// Which reader is there, by which names, and why it could not be opened, from a made-up sysfs tree laid out as
// the kernel's and a device directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hand/ReaderProbeUnit.h"
#include "tests/support/Environment.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

namespace fs = std::filesystem;

struct TProbeCase {
    const char* Name;
    // The HID_ID line decides the match: bus 0003 (USB), vendor 0483 and product 5750 must all
    // agree.
    const char* Uevent;  // the hid device's uevent of hidraw3
    // Node is an empty regular file and NoNode leaves the name out of the device directory. A
    // directory cannot be opened for writing by any user, root included, so DirectoryNode fails
    // the same way whoever runs the test.
    enum { NoNode, Node, DirectoryNode } NodeKind;
    TReaderProbe::TState State;
    const char* Reason;
};

// hidraw node name of a HID device with this uevent on the USB port (busnum-devpath) given, reporting serial
// unless it is empty: the USB device, its interface, the hid device and its hidraw directory under
// root/devices, and the class entry root/class/NAME linked to the last, as the kernel lays them out.
void AddHidraw(const fs::path& root, const std::string& name, const std::string& uevent, const std::string& port,
               const std::string& serial = "")
{
    const fs::path usbDevice = root / "devices" / "usb1" / port;
    // For hidraw3 on port 1-1.2 this gives devices/usb1/1-1.2/1-1.2:1.0/0003:HID.hidraw3, two
    // levels below the directory that holds busnum, devpath and serial.
    const fs::path hidDevice = usbDevice / (port + ":1.0") / ("0003:HID." + name);
    // Makes the parent directories too, so it has to come before the files written into them.
    fs::create_directories(hidDevice / "hidraw" / name);
    // The port is split at its first '-': "1-1.2" gives busnum 1 and devpath 1.2.
    testsupport::WriteFile((usbDevice / "busnum").string(), port.substr(0, port.find('-')) + "\n");
    testsupport::WriteFile((usbDevice / "devpath").string(), port.substr(port.find('-') + 1) + "\n");
    // A device without a serial number gets no serial file at all, rather than an empty one.
    if (!serial.empty())
        testsupport::WriteFile((usbDevice / "serial").string(), serial + "\n");
    testsupport::WriteFile((hidDevice / "uevent").string(), uevent);
    // An existing class directory is accepted, so several nodes can be added under one root. The
    // link below throws if its name is taken, so a node name can be used only once per root.
    fs::create_directories(root / "class");
    fs::create_directory_symlink(hidDevice / "hidraw" / name, root / "class" / name);
}

const std::string ReaderUevent = "HID_ID=0003:00000483:00005750\n";

class ReaderProbeTest : public testing::TestWithParam<TProbeCase> {};

TEST_P(ReaderProbeTest, FindsTheReadersNodeAndNamesWhyItDoesNotOpen)
{
    testsupport::TTempDir root;
    const fs::path sysClass = root.Path() / "class";
    const fs::path dev = root.Path() / "dev";
    // A device of another vendor with a node that exists and comes first by number: a probe that
    // took the first hidraw node would report hidraw0 and fail the checks on Device and Names.
    AddHidraw(root.Path(), "hidraw0", "HID_ID=0003:0000046D:0000C52B\n", "1-4");
    AddHidraw(root.Path(), "hidraw3", GetParam().Uevent, "1-1.2");
    fs::create_directories(dev);
    testsupport::WriteFile((dev / "hidraw0").string(), "");
    if (GetParam().NodeKind == TProbeCase::Node)
        testsupport::WriteFile((dev / "hidraw3").string(), "");
    if (GetParam().NodeKind == TProbeCase::DirectoryNode)
        fs::create_directory(dev / "hidraw3");

    // Both directories are passed in, so the result does not depend on the devices of the machine
    // running the test.
    const TReaderProbe probe = ProbeReaderIn({sysClass.string(), dev.string()});
    EXPECT_EQ(probe.State, GetParam().State);
    EXPECT_EQ(probe.Reason, GetParam().Reason);
    // A reader that is there but does not open must still be reported with its node and names, so
    // only NotFound skips these checks.
    if (probe.State != TReaderProbe::TState::NotFound) {
        EXPECT_EQ(probe.Device, (dev / "hidraw3").string());
        EXPECT_EQ(probe.Names, std::vector<std::string>{"usb:1-1.2"});
    }
}

// A class entry without a usable node is Unopenable with the system's error text, not NotFound.
// The last two rows differ from the reader in one part of HID_ID each, product 5751 and bus 0005,
// and their node exists, so only the identity can rule them out.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderProbeTest,
    testing::Values(TProbeCase{"ReaderNodeOpens", "DRIVER=hid-generic\nHID_ID=0003:00000483:00005750\nHID_NAME=KX720\n",
                               TProbeCase::Node, TReaderProbe::TState::Openable, ""},
                    TProbeCase{"NodeMissing", "HID_ID=0003:00000483:00005750\n", TProbeCase::NoNode,
                               TReaderProbe::TState::Unopenable, "No such file or directory"},
                    TProbeCase{"NodeUnusable", "HID_ID=0003:00000483:00005750\n", TProbeCase::DirectoryNode,
                               TReaderProbe::TState::Unopenable, "Is a directory"},
                    TProbeCase{"OtherProduct", "HID_ID=0003:00000483:00005751\n", TProbeCase::Node,
                               TReaderProbe::TState::NotFound, ""},
                    TProbeCase{"OtherBus", "HID_ID=0005:00000483:00005750\n", TProbeCase::Node,
                               TReaderProbe::TState::NotFound, ""}),
    [](const testing::TestParamInfo<TProbeCase>& info) { return info.param.Name; });

// Three readers on ports 1-1, 1-2 (with a serial number) and 1-3 beside a keyboard.
class ReaderChoiceProbeTest : public testing::Test {
protected:
    // The ports run across the node numbers so that each possible order gives another list: by
    // node number 1-3, 1-1, 1-2; by node name as text, with hidraw10 before hidraw2, 1-3, 1-2,
    // 1-1; by port 1-1, 1-2, 1-3.
    void SetUp() override
    {
        AddHidraw(Root.Path(), "hidraw0", "HID_ID=0003:0000046D:0000C52B\n", "1-4");
        AddHidraw(Root.Path(), "hidraw1", ReaderUevent, "1-3");
        AddHidraw(Root.Path(), "hidraw2", ReaderUevent, "1-1");
        AddHidraw(Root.Path(), "hidraw10", ReaderUevent, "1-2", "KX0002");
        fs::create_directories(Dev());
        for (const char* node : {"hidraw0", "hidraw1", "hidraw2", "hidraw10"})
            testsupport::WriteFile((Dev() / node).string(), "");
    }
    fs::path Dev() const { return Root.Path() / "dev"; }
    TReaderProbe Probe(const std::string& chosen) const
    {
        return ProbeReaderIn({(Root.Path() / "class").string(), Dev().string()}, chosen);
    }

    testsupport::TTempDir Root;
};

TEST_F(ReaderChoiceProbeTest, ListsEveryReaderByItsNamesInTheKernelsOrder)
{
    const std::vector<TPresentReader> readers = PresentReaders({(Root.Path() / "class").string(), Dev().string()});
    // Stops the test here on a wrong count, since the lines below index up to readers[2].
    ASSERT_EQ(readers.size(), 3u);
    const std::string node10 = (Dev() / "hidraw10").string();
    EXPECT_EQ(readers[0].Names, std::vector<std::string>{"usb:1-3"});
    EXPECT_EQ(readers[2].Names, (std::vector<std::string>{"usb:1-2", "serial:KX0002"}));
    EXPECT_EQ(readers[2].Node, node10);
    // An empty choice goes by position: it matches the first reader of the list and no later one,
    // which is why the list is passed along with the reader.
    EXPECT_TRUE(Chooses("", readers[0], readers));
    EXPECT_FALSE(Chooses("", readers[1], readers));
    EXPECT_TRUE(Chooses("serial:KX0002", readers[2], readers));
    // The node form is accepted as a choice although Names does not list it.
    EXPECT_TRUE(Chooses("hidraw:" + node10, readers[2], readers));
    EXPECT_FALSE(Chooses("usb:1-2", readers[1], readers));
}

TEST_F(ReaderChoiceProbeTest, FindsTheChosenReaderOrNamesItAndWhatIsThere)
{
    const struct {
        std::string Chosen;
        std::string Node;  // "": not found
    } cases[] = {
        {"", "hidraw1"},       {"usb:1-1", "hidraw2"}, {"usb:1-2", "hidraw10"}, {"serial:KX0002", "hidraw10"},
        {"usb:1-5", ""},       {"usb:1-4", ""},  // the keyboard's port
        {"serial:KX0001", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Chosen);
        const TReaderProbe probe = Probe(c.Chosen);
        // Without a match Device stays empty; the chosen name is not copied into it.
        EXPECT_EQ(probe.Device, c.Node.empty() ? "" : (Dev() / c.Node).string());
        EXPECT_EQ(probe.State, c.Node.empty() ? TReaderProbe::TState::NotFound : TReaderProbe::TState::Openable);
    }
    // Readers are listed in node order, each by its usb name alone, even the one that also has a
    // serial name. The keyboard on 1-4 is left out.
    EXPECT_EQ(ReaderProbeText(Probe("usb:1-5")), "no reader on usb:1-5; present: usb:1-3, usb:1-1, usb:1-2");
    // With the class directory gone the probe must still answer, as if no reader were present, and
    // not throw.
    fs::remove_all(Root.Path() / "class");
    EXPECT_EQ(ReaderProbeText(Probe("usb:1-5")), "no reader on usb:1-5; present: none");
    EXPECT_EQ(ReaderProbeText(Probe("")), "no KX720 reader (USB 0483:5750) found: is it plugged in?");
}

TEST(ReaderProbeTest, VirtualReaderOnTcpIsConnectedToAndNamed)
{
    // Holds its port until the test ends, because the probe of the open address near the end has
    // to connect as well.
    testsupport::TPortBlocker listening;
    const std::string open = "tcp:127.0.0.1:" + std::to_string(listening.Port());
    // Nothing listens on this port, so the connection fails: that counts as NotFound without a
    // reason, while an address that cannot be read is Unopenable with one. Port 65536 in the table
    // is one above the highest possible.
    const std::string refused = "tcp:127.0.0.1:" + std::to_string(testsupport::FreePort());
    const struct {
        std::string Address;
        TReaderProbe::TState State;
        std::string Reason;
    } cases[] = {
        {open, TReaderProbe::TState::Openable, ""},
        {refused, TReaderProbe::TState::NotFound, ""},
        {"tcp:localhost:5750", TReaderProbe::TState::Unopenable, "not tcp:HOST:PORT with a numeric IPv4 host"},
        {"tcp:127.0.0.1:65536", TReaderProbe::TState::Unopenable, "not tcp:HOST:PORT with a numeric IPv4 host"},
        {"tcp:127.0.0.1", TReaderProbe::TState::Unopenable, "not tcp:HOST:PORT with a numeric IPv4 host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Address);
        // Set for one turn of the loop only. The empty choice passed below leaves the variable to
        // name the reader.
        const testsupport::TScopedVariable variable("KX720_VIRTUAL_READER", c.Address.c_str());
        const TReaderProbe probe = ProbeReader("");
        EXPECT_EQ(probe.State, c.State);
        // Unlike a hidraw reader that is not found, a virtual one keeps its address in Device in
        // every state.
        EXPECT_EQ(probe.Device, c.Address);
        EXPECT_EQ(probe.Reason, c.Reason);
        EXPECT_EQ(VirtualReaderNotice(""), "KX720_VIRTUAL_READER is set: the reader is the virtual reader at " +
                                               c.Address + ", no reader hardware is used");
    }
    // From here on the variable is unset, so only the name passed in decides whether a virtual
    // reader is used.
    const testsupport::TScopedVariable unset("KX720_VIRTUAL_READER", nullptr);
    EXPECT_EQ(VirtualReaderNotice(""), "");
    EXPECT_EQ(VirtualReaderNotice("usb:1-2"), "");
    // Never silently: a virtual reader named by [Reader] Device is announced as well, and probed there.
    EXPECT_EQ(VirtualReaderNotice(open),
              "[Reader] Device names a virtual reader: the reader is the virtual reader at " + open +
                  ", no reader hardware is used");
    EXPECT_TRUE(VirtualReaderInUse(open));
    EXPECT_EQ(ProbeReader(open).State, TReaderProbe::TState::Openable);
    EXPECT_EQ(ProbeReader(refused).State, TReaderProbe::TState::NotFound);
}

TEST(ReaderProbeTextTest, TellsTheInstallerWhatToDo)
{
    // The braces give State, Device and Reason in that order.
    EXPECT_EQ(ReaderProbeText({TReaderProbe::TState::Unopenable, "/dev/hidraw3", "Permission denied"}),
              "KX720 reader found but cannot be opened: /dev/hidraw3: Permission denied - install the udev rule "
              "60-kx720-reader.rules, re-plug the reader, and run as the desk user or a member of group plugdev");
    // A probe with no values set reads as NotFound.
    EXPECT_EQ(ReaderProbeText({}), "no KX720 reader (USB 0483:5750) found: is it plugged in?");
    // Openable alone is no complaint, so the text for it assumes that the reader was opened and
    // then gave no answer.
    EXPECT_EQ(ReaderProbeText({TReaderProbe::TState::Openable, "/dev/hidraw3", ""}),
              "KX720 reader /dev/hidraw3 opens but does not answer: re-plug it");
    // A socket path and a tcp address must both be taken for a virtual reader, since advice to
    // re-plug would be of no use there.
    for (const std::string virtualReader : {"/tmp/kx720.sock", "tcp:127.0.0.1:5750"})
        EXPECT_EQ(ReaderProbeText({TReaderProbe::TState::Openable, virtualReader, ""}),
                  "KX720 reader " + virtualReader +
                      " opens but does not answer: it is the virtual reader (KX720_VIRTUAL_READER); is "
                      "kx720-virtual-reader stopped (\"Stopped\" in its shell: fg, or kill -CONT) or silent?");
}

}  // namespace
