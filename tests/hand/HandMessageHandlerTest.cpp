/*
 * Sends request texts through the message handler and checks the three traces each one leaves: the
 * writes to the peer, the calls on the device and the entries in the log file. The fixture points
 * the process-wide LogFile and Hand at its own log and fake device, which is how the handler finds
 * them. Tables cover the device outcomes, requests that match no operation and texts that cannot
 * be parsed. Further tests take away the device, the peer or the log and check what still works.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/LogFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "hand/HandMessageHandlerUnit.h"
#include "hand/HandOperationUnit.h"
#include "interface/MessageEnvelopeUnit.h"
#include "tests/support/CaseName.h"
#include "tests/support/FakeHand.h"
#include "tests/support/FileText.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/RecordingPeer.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::string_literals;
using Entries = std::vector<std::string>;

// Every element is present even when it has no content. Both the logged answer to an unmatched
// request and a default response must equal this text.
const std::string EmptyEnvelope =
    "<DoorResponse><RequestID></RequestID><ResultCode></ResultCode><ResultMessage></ResultMessage>"
    "<HandNo></HandNo></DoorResponse>";

class HandMessageHandlerTest : public testing::Test {
protected:
    void SetUp() override
    {
        LogFile = &Log;
        Hand = &Device;
    }

    // Reads the file anew at each call, so it must be called after the request has been handled.
    Entries LogEntries() const { return testsupport::ReadLogEntries(Log.FileName()); }

    testsupport::TProcessWideValues SavedGlobals;  // first: restores what the test set, however it ends
    // Members are built in the order of declaration: the directory must exist before the paths in
    // it are used, and the options before the log that takes them.
    testsupport::TTempDir Dir;
    TSysOption Options{Dir.File("Option.ini")};
    TLogFile Log{Dir.File("20260101.LOG"), Options};
    testsupport::TFakeHand Device;
    testsupport::TRecordingPeer Peer;
    THandMessageHandler Handler;
};

// One row: what the fake device is set to do, and what must follow. Response lacks the closing NUL
// byte, which the test adds for the wire; the log shows it without.
struct TOutcomeCase {
    const char* Type;
    bool DeviceResult;
    const char* DeviceHandNo;
    const char* Response;
    const char* HandlerEntry;
};

class HandOutcomeTest : public HandMessageHandlerTest, public testing::WithParamInterface<TOutcomeCase> {};

TEST_P(HandOutcomeTest, AnswersAndLogsOutcomeOfDevice)
{
    const TOutcomeCase& c = GetParam();
    Device.Result = c.DeviceResult;
    Device.HandNoLeft = c.DeviceHandNo;
    const std::string request = "<Request type=\""s + c.Type + "\"/>";

    Handler.HandleMessage(Peer, request);

    ASSERT_EQ(Peer.Writes.size(), 1u);
    // The s suffix matters: "\0"s is a string of one NUL byte, while a plain "\0" would add
    // nothing.
    EXPECT_EQ(Peer.Writes[0], c.Response + "\0"s);
    EXPECT_EQ(Device.Calls(), Entries{c.Type});
    const std::string deviceEntry = "device "s + c.Type + (c.DeviceResult ? " ok" : " failed");
    // The fake's failure names no library call, as a device without a reader: no-device.
    const std::string reasonEntry = c.DeviceResult ? "原因:ok 成功" : "原因:no-device 没有手牌设备";
    // The order is part of the check. The device writes its own entry while it is being called, so
    // that entry falls between the start of the operation and the reason.
    EXPECT_EQ(LogEntries(), (Entries{"收到消息: \r\n" + request, "执行操作->", deviceEntry, reasonEntry, c.HandlerEntry,
                                     "返回数据:"s + c.Response, "完成一次操作"}));
}

// On failure the operations differ. A failed issue answers with whatever number the device left,
// 0A1B2C3D or nothing, while a failed read or erase answers with an empty HandNo although the
// device left one. Answer and log wording also differ in places, and the blank after the erase
// messages counts.
INSTANTIATE_TEST_SUITE_P(
    Table, HandOutcomeTest,
    testing::Values(TOutcomeCase{"IssueHand", true, "0A1B2C3D",
                                 "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                                 "<ResultMessage>写手牌卡成功</ResultMessage><HandNo>0A1B2C3D</HandNo></DoorResponse>",
                                 "写手牌卡成功"},
                    TOutcomeCase{"IssueHand", false, "0A1B2C3D",
                                 "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>"
                                 "<ResultMessage>发手牌卡失败</ResultMessage><HandNo>0A1B2C3D</HandNo></DoorResponse>",
                                 "发手牌失败"},
                    TOutcomeCase{"IssueHand", false, "",
                                 "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>"
                                 "<ResultMessage>发手牌卡失败</ResultMessage><HandNo></HandNo></DoorResponse>",
                                 "发手牌失败"},
                    TOutcomeCase{"ReadHand", true, "0A1B2C3D",
                                 "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                                 "<ResultMessage>读手牌卡成功</ResultMessage><HandNo>0A1B2C3D</HandNo></DoorResponse>",
                                 "读手牌成功，卡号为：0A1B2C3D"},
                    TOutcomeCase{"ReadHand", false, "0A1B2C3D",
                                 "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>"
                                 "<ResultMessage>读手牌卡失败</ResultMessage><HandNo></HandNo></DoorResponse>",
                                 "读手牌失败"},
                    TOutcomeCase{"EraseHand", true, "0A1B2C3D",
                                 "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                                 "<ResultMessage>注销手牌成功 </ResultMessage><HandNo>0A1B2C3D</HandNo></DoorResponse>",
                                 "注销手牌成功"},
                    TOutcomeCase{"EraseHand", false, "0A1B2C3D",
                                 "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>"
                                 "<ResultMessage>注销手牌失败 </ResultMessage><HandNo></HandNo></DoorResponse>",
                                 "注销手牌失败"}),
    testsupport::NamedBy([](const TOutcomeCase& c) {
        return std::string(c.Type) + (c.DeviceResult ? " succeeds" : " fails");
    }));

TEST_F(HandMessageHandlerTest, WithoutDeviceAnswersFailureWithoutDeviceEntry)
{
    // Only the pointer is cleared; the fixture's device still exists but can no longer be reached
    // through it.
    Hand = nullptr;
    const std::string request = "<Request type=\"ReadHand\"/>";
    Handler.HandleMessage(Peer, request);
    const std::string response = "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>"
                                 "<ResultMessage>读手牌卡失败</ResultMessage><HandNo></HandNo></DoorResponse>";
    EXPECT_EQ(Peer.Writes, Entries{response + "\0"s});
    // Six entries instead of the usual seven: the device's own entry is absent, yet the reason is
    // still logged.
    EXPECT_EQ(LogEntries(), (Entries{"收到消息: \r\n" + request, "执行操作->", "原因:no-device 没有手牌设备",
                                     "读手牌失败", "返回数据:" + response, "完成一次操作"}));
}

TEST_F(HandMessageHandlerTest, IssueWithoutDeviceAnswersNoNumber)
{
    Hand = nullptr;
    THandRequest request;
    request.Operation = THandOperationKind::Issue;
    // Calls the operation directly, without a message. A failed issue normally passes on the
    // number the device left; here there is no device to leave one, so it must be empty.
    const THandOutcome outcome = RunHandOperation(request);
    EXPECT_FALSE(outcome.Ok);
    EXPECT_EQ(outcome.HandNo, "");
    EXPECT_EQ(outcome.Reason, THandReason::NoDevice);
}

TEST_F(HandMessageHandlerTest, TypeVariantsReachTheDevice)
{
    // Blanks around the value, the case of the attribute name, the name of the root element and
    // its children make no difference. The character reference &#72; is the letter H, so the last
    // value also reads ReadHand.
    for (const char* request : {"<Request type=\" ReadHand \"/>", "<Request TYPE=\"ReadHand\"/>",
                                "<?xml version=\"1.0\"?>\r\n<DoorRequest Type=\"Read&#72;and\"><x/></DoorRequest>"})
        Handler.HandleMessage(Peer, request);
    EXPECT_EQ(Device.Calls(), (Entries{"ReadHand", "ReadHand", "ReadHand"}));
    EXPECT_EQ(Peer.Writes.size(), 3u);
}

TEST_F(HandMessageHandlerTest, RequestIdOfResponseStaysEmptyWhateverRequestHolds)
{
    Handler.HandleMessage(Peer, "<Request type=\"ReadHand\" RequestID=\"7\"><RequestID>42</RequestID></Request>");
    ASSERT_EQ(Peer.Writes.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(Peer.Writes[0].rfind("<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>", 0), 0u);
}

class UnmatchedOperationTest : public HandMessageHandlerTest, public testing::WithParamInterface<const char*> {};

// These requests are well-formed XML but name no operation. The peer gets no answer at all,
// although the log records an empty envelope as if one were returned.
TEST_P(UnmatchedOperationTest, SendsNothingAndLogsEmptyEnvelope)
{
    const std::string request = GetParam();
    Handler.HandleMessage(Peer, request);
    EXPECT_TRUE(Peer.Writes.empty());
    EXPECT_TRUE(Device.Calls().empty());
    EXPECT_EQ(LogEntries(),
              (Entries{"收到消息: \r\n" + request, "执行操作->", "返回数据:" + EmptyEnvelope, "完成一次操作"}));
}

// Unlike the attribute's name, its value is case-sensitive and must match in full, so readhand and
// ReadHandX both miss. OpenPort is a device method but not a request, and a type given as a child
// element is not read.
INSTANTIATE_TEST_SUITE_P(Table, UnmatchedOperationTest,
                         testing::Values("<Request type=\"readhand\"/>", "<Request/>", "<Request type=\"\"/>",
                                         "<Request type=\"OpenPort\"/>", "<Request type=\"ReadHandX\"/>",
                                         "<Request><type>ReadHand</type></Request>"),
                         testsupport::NamedBy([](const char* request) { return std::string(request); }));

class UnparseableRequestTest : public HandMessageHandlerTest, public testing::WithParamInterface<const char*> {};

TEST_P(UnparseableRequestTest, ThrowsAfterLoggingOnlyTheRequest)
{
    const std::string request = GetParam();
    // The exception leaves the handler, so its caller has to deal with it. The request is logged
    // before it is parsed, which is why that single entry remains.
    EXPECT_THROW(Handler.HandleMessage(Peer, request), ERequestFormatError);
    EXPECT_TRUE(Peer.Writes.empty());
    EXPECT_TRUE(Device.Calls().empty());
    EXPECT_EQ(LogEntries(), Entries{"收到消息: \r\n" + request});
}

// In turn: no text, an unclosed element, two roots, no markup, and text after the root.
INSTANTIATE_TEST_SUITE_P(Table, UnparseableRequestTest,
                         testing::Values("", "<Request type=\"ReadHand\">", "<a type=\"ReadHand\"/><b/>", "ReadHand",
                                         "<Request type=\"ReadHand\"/>x"),
                         testsupport::NamedBy([](const char* request) { return std::string(request); }));

TEST_F(HandMessageHandlerTest, FailedWriteIsLoggedAndHandlingGoesOn)
{
    // This peer fails its write. The device has already acted by then, so handling must go on to
    // the closing entry.
    testsupport::TRecordingPeer gonePeer(true);
    const std::string request = "<Request type=\"EraseHand\"/>";
    Handler.HandleMessage(gonePeer, request);
    EXPECT_EQ(Device.Calls(), Entries{"EraseHand"});
    const Entries entries = LogEntries();
    // The usual seven entries plus the write error, which follows the handler's own entry. The
    // count is asserted first because fixed positions are read below.
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[4], "注销手牌成功");
    // The expected text is built by the standard library, since its wording for a broken pipe
    // depends on the platform.
    EXPECT_EQ(entries[5], std::system_error(std::make_error_code(std::errc::broken_pipe), "Socket Error").what());
    EXPECT_EQ(entries[7], "完成一次操作");
}

TEST_F(HandMessageHandlerTest, UnwritableLogStillAnswers)
{
    // Its directory does not exist, so the file cannot be created. Losing the log must not cost
    // the client its answer.
    TLogFile unwritable(Dir.File("missing-directory/20260101.LOG"), Options);
    LogFile = &unwritable;
    Handler.HandleMessage(Peer, "<Request type=\"ReadHand\"/>");
    ASSERT_EQ(Peer.Writes.size(), 1u);
    EXPECT_NE(Peer.Writes[0].find("<ResultCode>200</ResultCode>"), std::string::npos);
}

TEST(HandResponseTest, EmptyResponseHasEveryElementInOrder)
{
    EXPECT_EQ(hand::TResponse().GetXml(), EmptyEnvelope);
}

}  // namespace
