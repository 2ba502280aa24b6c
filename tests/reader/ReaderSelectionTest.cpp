// Choosing the reader by name: the name forms as the parser reads them, and SelectReader and KX720_READER
// between two virtual readers (over TCP on Windows, under Wine here). The USB names on hardware, swapped ports
// and re-plugs are in HidapiDeskTest.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "reader/include/kx720reader.h"
#include "reader/shared/ReaderName.h"
#include "reader/src/ReaderCore.h"
#include "tests/reader/CoreSettings.h"
#include "tests/support/ReaderFixture.h"

namespace kx720 {
namespace {

using Kind = ReaderName::TKind;

// The prefix decides the kind, and the value is what follows it. A virtual reader's address is
// kept whole, as its "tcp:" is part of the address syntax.
TEST(ReaderNameTest, ReadsEachFormAndRefusesTheRest)
{
    struct Case {
        const char* text;
        Kind kind;
        // Empty for First and for Invalid, so a refused name hands no text on.
        const char* value;
    };
    // Spaces around a name are dropped but those inside it stay: " usb:1-2 " gives "1-2",
    // "serial:KX 0002" keeps its space. A prefix with nothing after it, a prefix in capitals and a
    // bare port or node are all refused rather than guessed at.
    const std::vector<Case> cases{
        {"", Kind::First, ""},
        {"  ", Kind::First, ""},
        {"usb:1-1.2", Kind::UsbPort, "1-1.2"},
        {" usb:1-2 ", Kind::UsbPort, "1-2"},
        {"usb:PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", Kind::UsbPort, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"},
        {"serial:KX 0002", Kind::Serial, "KX 0002"},
        {"hidraw:/dev/hidraw3", Kind::Node, "/dev/hidraw3"},
        {"tcp:127.0.0.1:5750", Kind::VirtualReader, "tcp:127.0.0.1:5750"},
        {"/run/kx720.sock", Kind::VirtualReader, "/run/kx720.sock"},
        {"usb:", Kind::Invalid, ""},
        {"serial:", Kind::Invalid, ""},
        {"hidraw:", Kind::Invalid, ""},
        {"USB:1-2", Kind::Invalid, ""},
        {"1-2", Kind::Invalid, ""},
        {"tcp:localhost:5750", Kind::Invalid, ""},
        {"hidraw3", Kind::Invalid, ""},
    };
    for (const Case& test : cases) {
        const ReaderName name = ParseReaderName(test.text);
        EXPECT_EQ(name.kind, test.kind) << '"' << test.text << '"';
        EXPECT_EQ(name.value, test.value) << '"' << test.text << '"';
    }
}

TEST(ReaderNameTest, AReaderAnswersToItsNamesAndListsTheStableOnes)
{
    // Node path, USB port and serial number, in that order; the names listed below come from the
    // second and the third.
    const ReaderPlace place{"/dev/hidraw3", "1-1.2", "KX0002"};
    EXPECT_EQ(ReaderNames(place), (std::vector<std::string>{"usb:1-1.2", "serial:KX0002"}));
    // A reader without a serial number lists no "serial:" name, which the parser would refuse.
    EXPECT_EQ(ReaderNames({"/dev/hidraw0", "1-1", ""}), std::vector<std::string>{"usb:1-1"});
    // The node by itself gives no name, since hidraw numbers can change from one plug-in to the
    // next.
    EXPECT_EQ(ReaderNames({"/dev/hidraw0", "", ""}), std::vector<std::string>{});
    // Each listed name must parse and lead back to the same place, so a name shown to the user can
    // be given to SelectReader as it stands.
    for (const std::string& name : ReaderNames(place))
        EXPECT_TRUE(ParseReaderName(name).Names(place)) << name;
    // The node is not listed, yet it still matches when given.
    EXPECT_TRUE(ParseReaderName("hidraw:/dev/hidraw3").Names(place));
    // Near misses: "1-1" begins the real port "1-1.2", "1-1.2.1" continues it, and "/dev/hidraw30"
    // continues the node. A comparison by prefix in either direction would fail here.
    for (const char* other : {"usb:1-1", "usb:1-1.2.1", "serial:KX0001", "hidraw:/dev/hidraw30", "tcp:127.0.0.1:1"})
        EXPECT_FALSE(ParseReaderName(other).Names(place)) << other;
}

// The fixture's virtual reader (named by KX720_VIRTUAL_READER) and a second one beside it, each with its tag.
class TwoVirtualReadersTest : public ReaderFixture {
protected:
    void SetUp() override
    {
        ReaderFixture::SetUp();
        // A KX720_READER inherited from outside would choose the reader before the test does.
        SetEnvironment("KX720_READER", nullptr);
        PlaceTag(FirstTag);
        // The second reader uses the transport of the first. On TCP, port 0 lets the system pick a
        // free port; otherwise the suffix keeps the two socket paths apart.
        FSecondReader =
            std::make_unique<VirtualReader>(Address().starts_with("tcp:") ? "tcp:127.0.0.1:0" : Address() + ".second");
        // Placed on the second reader directly, because the fixture's PlaceTag reaches only its
        // own reader.
        VirtualTag tag;
        tag.tagId = SecondTag;
        FSecond().PlaceTag(tag);
    }
    void TearDown() override
    {
        SetEnvironment("KX720_READER", nullptr);
        RestoreShippedSettings();
        ReaderFixture::TearDown();
        // Destroyed last, so the second reader is still there while the settings are restored and
        // the base class tears down.
        FSecondReader.reset();
    }
    // The first byte of the tag ReadRFID finds, or the code it returned when that was not KX720_RC_OK.
    static std::string TagRead()
    {
        // ReadRFID delivers the tag bytes in reverse, so the first one ends up in card[3]: tag
        // 2,0,0,0 arrives as 0,0,0,2 and gives "2".
        std::array<uint8_t, 4> card{};
        const int32_t result = ReadRFID(card.data());
        return result == KX720_RC_OK ? std::to_string(card[3]) : "code " + std::to_string(result);
    }

    static constexpr std::array<uint8_t, 4> FirstTag{1, 0, 0, 0}, SecondTag{2, 0, 0, 0};
    std::unique_ptr<VirtualReader> FSecondReader;
    VirtualReader& FSecond() { return *FSecondReader; }
};

TEST_F(TwoVirtualReadersTest, EachIsChosenByItsAddressThroughSelectReaderAndTheEnvironment)
{
    EXPECT_EQ(TagRead(), "1") << "nothing chosen: the reader KX720_VIRTUAL_READER names";
    // No other library call comes between setting the variable and reading, so each read must look
    // at the variable afresh.
    SetEnvironment("KX720_READER", FSecond().Address().c_str());
    EXPECT_EQ(TagRead(), "2");
    SetEnvironment("KX720_READER", Address().c_str());
    EXPECT_EQ(TagRead(), "1");

    SetEnvironment("KX720_READER", nullptr);
    EXPECT_EQ(SelectReader(FSecond().Address().c_str()), KX720_RC_OK);
    EXPECT_EQ(TagRead(), "2");
    // Leaves a session open with the second reader, so the next choice has to move away from a
    // reader in use. The count is taken after this call, and one more command to the second reader
    // would change it.
    EXPECT_EQ(OpenReader(1), 1);
    const size_t secondCommands = FSecond().Commands().size();
    EXPECT_EQ(SelectReader(Address().c_str()), KX720_RC_OK);
    EXPECT_EQ(TagRead(), "1");
    // An empty name drops the choice; with KX720_READER unset as well, the read falls back to the
    // first reader.
    EXPECT_EQ(SelectReader(""), KX720_RC_OK);
    EXPECT_EQ(TagRead(), "1");
    EXPECT_EQ(FSecond().Commands().size(), secondCommands) << "nothing after the choice moved on";
}

TEST_F(TwoVirtualReadersTest, AHardwareNameFindsNoReaderWhileTheVirtualReaderStandsIn)
{
    for (const char* name : {"usb:1-1", "serial:KX0002", "hidraw:/dev/hidraw0"}) {
        // The choice holds although no reader answers to it: the next read fails instead of
        // quietly using the virtual reader.
        EXPECT_EQ(SelectReader(name), KX720_RC_NO_READER) << name;
        EXPECT_EQ(TagRead(), "code 1") << name;
    }
    // Text that is no name form has its own code, apart from a well-formed name that nobody
    // answers to.
    EXPECT_EQ(SelectReader("reader two"), KX720_RC_NOT_A_READER_NAME);
    EXPECT_EQ(SelectReader("tcp:127.0.0.1:1"), KX720_RC_NO_READER) << "nobody listens there";
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(FSecond().Commands().empty());
}

}  // namespace
}  // namespace kx720
