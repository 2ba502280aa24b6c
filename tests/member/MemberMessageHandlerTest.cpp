/*
 * Drives the member message handler with request texts and checks three results together: the
 * response written to the peer, the entries logged, and the calls that reached the device. Most
 * tests hand the text straight to a handler with a recording peer and a fake device installed in
 * the global Member; the last one goes through a real TCP connection. The handler logs the request
 * before it parses it, so even a refused text leaves one entry. The helpers at the top build the
 * requests and the full expected responses.
 */
#include <gtest/gtest.h>

#include "interface/GlobalsUnit.h"
#include "member/MemberKindUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/HandlerTestSupport.h"
#include "tests/support/ProcessWideValues.h"

namespace {

using testsupport::TFakeMember;
using testsupport::TRecordingPeer;
using testsupport::TServedKind;
using testsupport::TServices;
using testsupport::TWireClient;
using Entries = std::vector<std::string>;

const std::string Received = "收到消息: \r\n";

// A request of the given type whose children after child 0 hold the given texts.
std::string Request(const std::string& type, const std::vector<std::string>& children)
{
    // Id takes index 0, so children[0] here is child 1 for the handler. The texts go in unescaped
    // and must already be valid as markup.
    std::string request = "<Request type=\"" + type + "\"><Id>0</Id>";
    for (const std::string& child : children)
        request += "<F>" + child + "</F>";
    return request + "</Request>";
}

// Fields without a value still appear as empty elements, so a failure response has the same shape
// as a success. Values are inserted as given, which means a test passes them already escaped.
std::string MemberResponse(const std::string& code, const std::string& message, const std::string& cardNo = "",
                           const std::string& expireDate = "", const std::string& guestName = "",
                           const std::string& score = "", const std::string& password = "")
{
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" + message +
           "</ResultMessage><CardNo>" + cardNo + "</CardNo><ExpireDate>" + expireDate + "</ExpireDate><GuestName>" +
           guestName + "</GuestName><Score>" + score + "</Score><Password>" + password + "</Password></DoorResponse>";
}

class MemberHandlerTest : public ::testing::Test {
protected:
    // SetUp runs after the members are constructed, so SavedGlobals has already recorded the
    // earlier device when the fake replaces it.
    void SetUp() override { Member = &Device; }

    // A new handler for each request means that no test can depend on state kept in the handler
    // between two messages.
    void Handle(const std::string& request) { TMemberMessageHandler().HandleMessage(Peer, request); }

    std::string Response() const { return testsupport::OnlyResponse(Peer); }

    testsupport::TProcessWideValues SavedGlobals;  // first: restores what the test set, however it ends
    TServices Services;
    TFakeMember Device;
    TRecordingPeer Peer;
};

TEST_F(MemberHandlerTest, WriteAnswersWithTheCardNumberAndLogsTwoEntries)
{
    const std::string request = Request("WriteMemberCard", {"M0001", "t2", "t3", "t4"});
    Handle(request);
    EXPECT_EQ(Response(), MemberResponse("200", "写卡成功", "M0001"));
    EXPECT_EQ(Services.Entries(), (Entries{Received + request, "写卡成功,卡号为:M0001"}));
    ASSERT_EQ(Device.WriteCalls.size(), 1u);
    const TFakeMember::TWriteCall& call = Device.WriteCalls[0];
    // Joining the four texts lets one comparison catch a swapped or missing argument.
    EXPECT_EQ(call.CardNo + "|" + call.Text2 + "|" + call.Text3 + "|" + call.Text4, "M0001|t2|t3|t4");
}

TEST_F(MemberHandlerTest, FailedWriteEchoesTheCardNumberOnly)
{
    Device.Succeeds = false;
    const std::string request = Request("WriteMemberCard", {"M0001", "t2", "t3", "t4"});
    Handle(request);
    EXPECT_EQ(Response(), MemberResponse("500", "写卡失败", "M0001"));
    EXPECT_EQ(Services.Entries(), (Entries{Received + request, "写卡失败,卡号为:M0001"}));
}

TEST_F(MemberHandlerTest, WriteChannelComesFromChildFiveOrIsTheHotelCard)
{
    // The channel is optional and lenient: a missing, empty or non-numeric child 5 gives -1 and
    // the write still goes ahead. Other values follow the integer rules for requests, so "$B" is
    // 11 and " 3 " is 3.
    const struct {
        std::vector<std::string> Children;
        int32_t Channel;
    } cases[] = {
        {{"M1", "a", "b", "c"}, -1},        {{"M1", "a", "b", "c", "11"}, 11}, {{"M1", "a", "b", "c", "$B"}, 11},
        {{"M1", "a", "b", "c", "abc"}, -1}, {{"M1", "a", "b", "c", ""}, -1},   {{"M1", "a", "b", "c", " 3 "}, 3},
    };
    for (const auto& c : cases) {
        Device.WriteCalls.clear();
        Handle(Request("WriteMemberCard", c.Children));
        ASSERT_EQ(Device.WriteCalls.size(), 1u);
        EXPECT_EQ(Device.WriteCalls[0].Channel, c.Channel) << c.Children.size();
    }
}

TEST_F(MemberHandlerTest, ReadFlagIsChildOneEqualToOneAndChannelIsChildTwo)
{
    // The flag is compared as a number, so " 1 " and "0x1" count as 1, while "2" is false although
    // it is not zero. A channel of "x" falls back to -1, but an unreadable flag is an error, as
    // the bad requests below show.
    const struct {
        std::vector<std::string> Children;
        bool Flag;
        int32_t Channel;
    } cases[] = {
        {{"1"}, true, -1},   {{"0"}, false, -1},      {{"2"}, false, -1},      {{" 1 "}, true, -1},
        {{"0x1"}, true, -1}, {{"1", "11"}, true, 11}, {{"0", "x"}, false, -1},
    };
    for (const auto& c : cases) {
        Device.ReadCalls.clear();
        Handle(Request("ReadMemberCard", c.Children));
        ASSERT_EQ(Device.ReadCalls.size(), 1u);
        EXPECT_EQ(Device.ReadCalls[0].Flag, c.Flag) << c.Children[0];
        EXPECT_EQ(Device.ReadCalls[0].Channel, c.Channel) << c.Children[0];
    }
}

TEST_F(MemberHandlerTest, SuccessfulReadAnswersTheCardWithThePasswordLastAndEscaped)
{
    Device.GuestName = "A&B <VIP>";
    const std::string request = Request("ReadMemberCard", {"1"});
    Handle(request);
    // The guest name and the password are escaped on their way into the response.
    EXPECT_EQ(Response(),
              MemberResponse("200", "读卡成功", "M0001", "2030-12-31", "A&amp;B &lt;VIP&gt;", "150", "pw&amp;1"));
    // The entry names the card but not the password. Its comma and colon are full-width, unlike
    // those of the write entries, and the comparison is exact.
    EXPECT_EQ(Services.Entries(), (Entries{Received + request, "读卡成功，卡号为：M0001"}));
}

TEST_F(MemberHandlerTest, FailedReadAnswersWithEmptyCardFields)
{
    Device.Succeeds = false;
    const std::string request = Request("ReadMemberCard", {"1"});
    Handle(request);
    EXPECT_EQ(Response(), MemberResponse("500", "读卡失败"));
    EXPECT_EQ(Services.Entries(), (Entries{Received + request, "读卡失败"}));
}

TEST_F(MemberHandlerTest, WithoutDeviceBothRequestsFail)
{
    // A null device is answered like a device that fails, and the write still echoes the card
    // number.
    Member = nullptr;
    Handle(Request("WriteMemberCard", {"M0001", "a", "b", "c"}));
    Handle(Request("ReadMemberCard", {"1"}));
    ASSERT_EQ(Peer.Writes.size(), 2u);
    // These are the raw writes, so the expected text needs the zero byte that ends a response.
    EXPECT_EQ(Peer.Writes[0], MemberResponse("500", "写卡失败", "M0001") + '\0');
    EXPECT_EQ(Peer.Writes[1], MemberResponse("500", "读卡失败") + '\0');
}

TEST_F(MemberHandlerTest, TypeIsTrimmedButCaseSensitive)
{
    Handle("<R type=\" ReadMemberCard \"><a/><b>1</b></R>");
    EXPECT_EQ(Response(), MemberResponse("200", "读卡成功", "M0001", "2030-12-31", "张三", "150", "pw&amp;1"));
    Peer.Writes.clear();
    // A second set of services gives this request a log of its own, apart from the entry of the
    // first.
    TServices services;
    const std::string lowerCase = "<R type=\"readmembercard\"><a/><b>1</b></R>";
    Handle(lowerCase);
    // An unknown type is logged and dropped without an exception, unlike the malformed requests in
    // the next test.
    EXPECT_TRUE(Peer.Writes.empty());
    EXPECT_EQ(services.Entries(), Entries{Received + lowerCase});
}

TEST_F(MemberHandlerTest, BadRequestsAreNotAnsweredAndLogOnlyTheRequest)
{
    // Besides broken XML, the table holds a write with three texts where four are required, a read
    // without its flag, and flags that are not integers.
    const std::string cases[] = {
        "",
        "not xml",
        "<R type=\"ReadMemberCard\"><a/><b>1</b>",
        Request("WriteMemberCard", {"M1", "a", "b"}),
        Request("ReadMemberCard", {}),
        Request("ReadMemberCard", {"yes"}),
        Request("ReadMemberCard", {""}),
    };
    for (const std::string& request : cases) {
        TServices services;
        EXPECT_ANY_THROW(Handle(request)) << request;
        EXPECT_TRUE(Peer.Writes.empty()) << request;
        // The request must be fully checked before the device is used, or a bad one could still
        // change a card.
        EXPECT_TRUE(Device.WriteCalls.empty() && Device.ReadCalls.empty()) << request;
        EXPECT_EQ(services.Entries(), Entries{Received + request});
    }
}

TEST_F(MemberHandlerTest, APeerThatHasGoneIsIgnoredSilently)
{
    Peer.Gone = true;
    const std::string request = Request("ReadMemberCard", {"1"});
    EXPECT_NO_THROW(Handle(request));
    // The read counts as successful even though its response could not be delivered, so the log
    // still shows it.
    EXPECT_EQ(Services.Entries(), (Entries{Received + request, "读卡成功，卡号为：M0001"}));
}

TEST_F(MemberHandlerTest, ServedOverTcpWithOneRequestPerConnection)
{
    TServedKind server(ikMember);
    TWireClient client(server.Port());
    // Both requests go out in one send, separated by the zero byte. The first is answered, and the
    // second Receive finds no further response.
    client.SendRequest(Request("WriteMemberCard", {"M0001", "a", "b", "c", "11"}) + '\0' +
                       Request("ReadMemberCard", {"1"}));
    EXPECT_EQ(client.Receive(), MemberResponse("200", "写卡成功", "M0001"));
    EXPECT_EQ(client.Receive(), std::nullopt);
    ASSERT_EQ(Device.WriteCalls.size(), 1u);
    EXPECT_EQ(Device.WriteCalls[0].Channel, 11);
}

}  // namespace
