/*
 * Checks how guest data becomes XML and how the police handler answers requests with it. The first
 * tests call GetGuestXml directly on a sample guest; the fixture's tests send requests through a
 * handler that takes its guest from the device behind the global Police pointer. There the
 * recording peer catches what is written and the services collect the log, so the order of
 * logging, building and sending can be checked. The last test repeats the exchange over a TCP
 * connection.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "interface/TextValueUnit.h"
#include "interface/GlobalsUnit.h"
#include "police/PoliceKindUnit.h"
#include "police/PoliceMessageHandlerUnit.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/HandlerTestSupport.h"
#include "tests/support/ProcessWideValues.h"

namespace {

using testsupport::TFakePolice;
using testsupport::TRecordingPeer;
using testsupport::TServedKind;
using testsupport::TServices;
using testsupport::TWireClient;
using Entries = std::vector<std::string>;

const std::string Received = "收到消息: \r\n";

// The third and eighth values have no place in the expected XML, so either one turning up there
// fails the comparison. The address carries &, < and > to force escaping.
TGuestInfo Guest()
{
    return {"0101",
            "2008-05-12 14:00:00",
            "never shown 3",
            "110101199001011234",
            "王五",
            "CHN",
            "1",
            "never shown 8",
            "156",
            "11",
            "北京市 A&B 路 <1> 号",
            "1990-01-01"};
}

// SalutationID is absent from the guest record: it is gender 1 plus one, hence 2.
const std::string GuestText =
    "<Guest><RoomNo>0101</RoomNo><EnterTime>2008-05-12 14:00:00</EnterTime><IdCardTypeID>11</IdCardTypeID>"
    "<IdCardNo>110101199001011234</IdCardNo><Name>王五</Name><Nationality>CHN</Nationality><GenderID>1</GenderID>"
    "<SalutationID>2</SalutationID><CountryCode>156</CountryCode><ProvinceCode>11</ProvinceCode>"
    "<Address>北京市 A&amp;B 路 &lt;1&gt; 号</Address><Birthday>1990-01-01</Birthday></Guest>";

TEST(GetGuestXml, WritesTheTenFieldsInOrderEscapedWithTheFixedCardType)
{
    EXPECT_EQ(GetGuestXml(Guest()), GuestText);
    // Parsing the text back proves the escapes are valid XML and restore the original address.
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(GuestText.c_str()));
    EXPECT_STREQ(document.child("Guest").child_value("Address"), "北京市 A&B 路 <1> 号");
}

TEST(GetGuestXml, SalutationIsGenderPlusOne)
{
    // Blanks, signs and hexadecimal notations count as integers: $A is 10 and gives 11. The last
    // case needs a sum wider than a signed 32-bit integer.
    const struct {
        const char* GenderID;
        const char* SalutationID;
    } cases[] = {{"0", "1"},  {"2", "3"},   {" 1", "2"},    {"-1", "0"},
                 {"+4", "5"}, {"$A", "11"}, {"0x0a", "11"}, {"2147483647", "2147483648"}};
    for (const auto& c : cases) {
        TGuestInfo guest = Guest();
        guest.GenderID = c.GenderID;
        const std::string text = GetGuestXml(guest);
        EXPECT_NE(text.find(std::string("<SalutationID>") + c.SalutationID + "</SalutationID>"), std::string::npos)
            << c.GenderID;
        // The gender itself goes out exactly as stored, so " 1" keeps its blank although the
        // salutation is computed from 1.
        EXPECT_NE(text.find(std::string("<GenderID>") + c.GenderID + "</GenderID>"), std::string::npos);
    }
}

TEST(GetGuestXml, GenderThatIsNoIntegerIsAConversionError)
{
    for (const char* gender : {"", "male", "1.0", "0x"}) {
        TGuestInfo guest = Guest();
        guest.GenderID = gender;
        EXPECT_THROW(GetGuestXml(guest), EConvertError) << gender;
    }
}

class PoliceHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { Police = &Device; }

    // Each request gets a new handler, so no handler state can carry over from one request to the
    // next.
    void Handle(const std::string& request) { TPoliceMessageHandler().HandleMessage(Peer, request); }

    testsupport::TProcessWideValues SavedGlobals;  // first: restores what the test set, however it ends
    TServices Services;
    TFakePolice Device;
    TRecordingPeer Peer;
};

TEST_F(PoliceHandlerTest, AnyRequestIsAnsweredWithTheCurrentGuestAndTwoLogEntries)
{
    Device.Guest = std::make_shared<TGuestInfo>(Guest());
    const std::string response = "<PoliceResponse>" + GuestText + "</PoliceResponse>";
    for (const std::string request : {"<R type=\"GetGuest\"/>", "", "not xml at all"}) {
        TServices services;
        Peer.Writes.clear();
        Handle(request);
        // The answer is one write that ends in a NUL byte; the logged text has no NUL.
        EXPECT_EQ(Peer.Writes, std::vector<std::string>{response + '\0'});
        EXPECT_EQ(services.Entries(), (Entries{Received + request, "返回结果: \r\n" + response}));
    }
}

TEST_F(PoliceHandlerTest, WithoutGuestOrDeviceTheResponseIsEmpty)
{
    Handle("<R/>");
    Police = nullptr;
    Handle("<R/>");
    EXPECT_EQ(Peer.Writes, std::vector<std::string>(2, std::string("<PoliceResponse></PoliceResponse>") + '\0'));
    EXPECT_EQ(Services.Entries().back(), "返回结果: \r\n<PoliceResponse></PoliceResponse>");
}

TEST_F(PoliceHandlerTest, GuestWithoutIntegerGenderIsNotAnsweredAndLogsOnlyTheRequest)
{
    TGuestInfo guest = Guest();
    // The request is logged before the guest is converted, so the exception leaves one log entry
    // and no partial answer.
    guest.GenderID = "F";
    Device.Guest = std::make_shared<TGuestInfo>(guest);
    EXPECT_THROW(Handle("<R/>"), EConvertError);
    EXPECT_TRUE(Peer.Writes.empty());
    EXPECT_EQ(Services.Entries(), Entries{Received + "<R/>"});
}

TEST_F(PoliceHandlerTest, APeerThatHasGoneIsIgnoredSilently)
{
    Peer.Gone = true;
    EXPECT_NO_THROW(Handle("<R/>"));
    // The response is logged even though the peer could not take it.
    EXPECT_EQ(Services.Entries().size(), 2u);
}

TEST_F(PoliceHandlerTest, ServedOverTcpWithOneRequestPerConnection)
{
    Device.Guest = std::make_shared<TGuestInfo>(Guest());
    TServedKind server(ikPolice);
    TWireClient client(server.Port());
    // Two requests arrive in one send, yet only the first is answered before the stream ends.
    client.SendRequest(std::string("anything") + '\0' + "again");
    EXPECT_EQ(client.Receive(), "<PoliceResponse>" + GuestText + "</PoliceResponse>");
    EXPECT_EQ(client.Receive(), std::nullopt);
}

}  // namespace
