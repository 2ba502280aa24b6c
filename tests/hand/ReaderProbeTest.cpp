// Why a reader could not be opened, from a made-up sysfs tree and device directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hand/ReaderProbeUnit.h"
#include "tests/support/Environment.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

namespace fs = std::filesystem;

struct TProbeCase {
    const char* Name;
    const char* Uevent;  // the hid device's uevent of hidraw3
    enum { NoNode, Node, DirectoryNode } NodeKind;
    TReaderProbe::TState State;
    const char* Reason;
};

class ReaderProbeTest : public testing::TestWithParam<TProbeCase> {};

TEST_P(ReaderProbeTest, FindsTheReadersNodeAndNamesWhyItDoesNotOpen)
{
    testsupport::TTempDir root;
    const fs::path sysClass = root.Path() / "class";
    const fs::path dev = root.Path() / "dev";
    fs::create_directories(sysClass / "hidraw0" / "device");
    fs::create_directories(sysClass / "hidraw3" / "device");
    fs::create_directories(dev);
    testsupport::WriteFile((sysClass / "hidraw0" / "device" / "uevent").string(), "HID_ID=0003:0000046D:0000C52B\n");
    testsupport::WriteFile((sysClass / "hidraw3" / "device" / "uevent").string(), GetParam().Uevent);
    testsupport::WriteFile((dev / "hidraw0").string(), "");
    if (GetParam().NodeKind == TProbeCase::Node)
        testsupport::WriteFile((dev / "hidraw3").string(), "");
    if (GetParam().NodeKind == TProbeCase::DirectoryNode)
        fs::create_directory(dev / "hidraw3");

    const TReaderProbe probe = ProbeHidraw(sysClass.string(), dev.string());
    EXPECT_EQ(probe.State, GetParam().State);
    EXPECT_EQ(probe.Reason, GetParam().Reason);
    if (probe.State != TReaderProbe::TState::NotFound) {
        EXPECT_EQ(probe.Device, (dev / "hidraw3").string());
    }
}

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

TEST(ReaderProbeTest, VirtualReaderOnTcpIsConnectedToAndNamed)
{
    testsupport::TPortBlocker listening;
    const std::string open = "tcp:127.0.0.1:" + std::to_string(listening.Port());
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
        const testsupport::TScopedVariable variable("KX720_VIRTUAL_READER", c.Address.c_str());
        const TReaderProbe probe = ProbeReader();
        EXPECT_EQ(probe.State, c.State);
        EXPECT_EQ(probe.Device, c.Address);
        EXPECT_EQ(probe.Reason, c.Reason);
        EXPECT_EQ(VirtualReaderNotice(), "KX720_VIRTUAL_READER is set: the reader is the virtual reader at " +
                                             c.Address + ", no reader hardware is used");
    }
    const testsupport::TScopedVariable unset("KX720_VIRTUAL_READER", nullptr);
    EXPECT_EQ(VirtualReaderNotice(), "");
}

TEST(ReaderProbeTextTest, TellsTheInstallerWhatToDo)
{
    EXPECT_EQ(ReaderProbeText({TReaderProbe::TState::Unopenable, "/dev/hidraw3", "Permission denied"}),
              "KX720 reader found but cannot be opened: /dev/hidraw3: Permission denied - install the udev rule "
              "60-kx720-reader.rules, re-plug the reader, and run as the desk user or a member of group plugdev");
    EXPECT_EQ(ReaderProbeText({}), "no KX720 reader (USB 0483:5750) found: is it plugged in?");
    EXPECT_EQ(ReaderProbeText({TReaderProbe::TState::Openable, "/dev/hidraw3", ""}),
              "KX720 reader /dev/hidraw3 opens but does not answer: re-plug it");
    for (const std::string virtualReader : {"/tmp/kx720.sock", "tcp:127.0.0.1:5750"})
        EXPECT_EQ(ReaderProbeText({TReaderProbe::TState::Openable, virtualReader, ""}),
                  "KX720 reader " + virtualReader +
                      " opens but does not answer: it is the virtual reader (KX720_VIRTUAL_READER); is "
                      "kx720-virtual-reader stopped (\"Stopped\" in its shell: fg, or kill -CONT) or silent?");
}

}  // namespace
