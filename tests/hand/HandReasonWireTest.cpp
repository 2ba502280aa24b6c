// Why a hand operation failed, as the PMS and the log see it: the real server with the KX720 device over the
// reader library and an in-process virtual reader, requests over TCP on 127.0.0.x.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "admin/LogFileUnit.h"
#include "admin/ServerOptionUnit.h"
#include "admin/SysOptionUnit.h"
#include "hand/HandKindUnit.h"
#include "hand/KX720HandUnit.h"
#include "host/InterfaceServerUnit.h"
#include "interface/AnswerEnvelopeUnit.h"
#include "interface/GlobalsUnit.h"
#include "hand/HandOperationUnit.h"
#include "reader/src/ReaderCore.h"
#include "tests/support/CaseName.h"
#include "tests/support/FileText.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/ReaderFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using namespace std::string_literals;
using Entries = std::vector<std::string>;

// The tag's identity as the reader reports it; ReadRFID hands it over reversed.
constexpr std::array<uint8_t, 4> TagId{0x3D, 0x2C, 0x1B, 0x0A};
// Both the planted one-shot faults and the counts of commands taken name a command by these codes.
constexpr uint8_t CmdReadTagId = 0x64, CmdReadHandData = 0x65, CmdLogin = 0x7A, CmdClear = 0x8E;
// A RequestID that needs escaping, as the PMS sends it and as the answer echoes it.
const std::string RequestIdElement = "<RequestID>R-42 &amp; &lt;x&gt;</RequestID>";

// Runs the real server inside the test process on members of the fixture. A test fills in Settings
// and prepares the reader first, then calls Start and talks to the server over TCP. The log is
// compared after EntriesAfterStop, when nothing is written to it any more.
class HandReasonWireTest : public kx720::ReaderFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the tests reach the virtual reader through it.
        // TearDown takes the reverse order.
        ReaderFixture::SetUp();
        SysOptions.HandPortNo = 0;  // any free port
        // The server's code finds options, log and device through process-wide pointers. They
        // point at members of this fixture, so they must not outlive it; SavedGlobals puts the
        // former values back.
        SysOption = &SysOptions;
        ServerOption = &Settings;
        LogFile = &Log;
        Hand = &Device;
        InterfaceKind = ikHand;
        kx720::SetReplyTimeoutMs(50);  // a silent reader is given up on at once
        // Tries 10 ms apart let the waiting tests see a second and third try almost at once.
        SetWaitRetryInterval(std::chrono::milliseconds(10));
    }
    void TearDown() override
    {
        // The server has to stop before the base fixture is taken down, or a request still in
        // progress could be left using a reader that is gone.
        Server.StopServer();
        kx720::SetReplyTimeoutMs(kx720::ShippedReplyTimeoutMs);
        ReaderFixture::TearDown();
    }

    // Comes after the settings and the reader are arranged, so that the first request already
    // meets them. A failed assertion here leaves only this helper, not the calling test.
    void Start()
    {
        Server.StartServer();
        // With port 0 in the options the system picks the port, so the clients have to ask the
        // server for the real one.
        ASSERT_NE(Server.LocalPort(), 0);
    }

    // Opens one connection for one request and closes it on return. The source address lets a test
    // pose as different peers. A missing answer becomes the text "(no answer)", so it shows up as
    // a plain mismatch in the comparison.
    std::string Ask(const std::string& request, const std::string& from = "127.0.0.2")
    {
        testsupport::TWireClient client(Server.LocalPort(), from);
        client.SendRequest(request);
        return client.Receive().value_or("(no answer)");
    }

    // Stops the server first, so every connection thread has finished writing to the log.
    Entries EntriesAfterStop()
    {
        // TearDown stops the server again after this, so a second StopServer call must remain
        // harmless.
        Server.StopServer();
        return testsupport::ReadLogEntries(Log.FileName());
    }

    // How many commands with this code the reader has taken.
    size_t CommandsWithCode(uint8_t code)
    {
        // Tries repeated during a wait are counted too, which is how the tests notice that a
        // request has failed once and is now waiting.
        const std::vector<uint8_t> codes = CommandCodes();
        return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
    }

    // Waits (a hang guard, not a timing) until the reader has taken count commands with code.
    void AwaitCommands(uint8_t code, size_t count)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::WireTimeoutSeconds);
        while (CommandsWithCode(code) < count && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Counts once more after the loop, so commands that arrive just as the time runs out still
        // pass. A failure ends this helper only; the test goes on.
        ASSERT_GE(CommandsWithCode(code), count);
    }

    // Waits (a hang guard, not a timing) until the day log holds this entry.
    void AwaitLogEntry(const std::string& entry)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::WireTimeoutSeconds);
        const auto logged = [&] {
            // The file is read afresh on each pass, while the server may still be writing to it.
            const Entries entries = testsupport::ReadLogEntries(Log.FileName());
            return std::find(entries.begin(), entries.end(), entry) != entries.end();
        };
        while (!logged() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(logged()) << entry;
    }

    testsupport::TProcessWideValues SavedGlobals;  // first: restores what the test set, however it ends
    testsupport::TTempDir Dir;
    // The paths of the option file and the log come from Dir, so Dir has to be declared before
    // both.
    TSysOption SysOptions{Dir.File("Option.ini")};
    TServerOption Settings;
    TLogFile Log{Dir.File("20260101.LOG"), SysOptions};
    TKX720Hand Device;
    // Declared last and therefore destroyed first, while the device, the log and the options it
    // works with still exist.
    TInterfaceServer Server{[](const std::string&) {}};
};

// How the reader is set up before the request.
enum class TReaderSetup { NoReader, Silent, Tag, NoTag };

// One row gives the request type, the state of the reader and what must then be seen: the device's
// own log entry, the reason's token and text, and the result and tag number of the answer.
struct TReasonCase {
    const char* Name;
    const char* Type;
    TReaderSetup Setup;
    void (*Arrange)(kx720::VirtualReader& reader);  // one-shot faults, after the setup; may be null
    // For most failures this entry ends in the device's outcome code, which is 2 above the
    // reader's status: status 7 is logged as 读手牌失败9.
    const char* DeviceEntry;
    const char* Reason;
    const char* ReasonText;
    bool Ok;
    // Empty for most failures. The issue that breaks off midway answers 00000000 instead, so the
    // field does not tell success from failure.
    const char* HandNo;  // in the answer
};

// The planted statuses follow the same shift by 2: status 1 on login becomes code 3, 7 becomes 9
// and 40 becomes 42. A reply that echoes the wrong command counts as no answer, code 2, just like
// silence. The pairing failure logs a sentence without a code.
const TReasonCase ReasonCases[] = {
    {"no reader", "ReadHand", TReaderSetup::NoReader, nullptr, "读手牌失败1", "no-reader", "未找到读卡器", false, ""},
    {"silent reader", "ReadHand", TReaderSetup::Silent, nullptr, "读手牌失败2", "no-answer", "读卡器没有应答", false,
     ""},
    {"wrong echo", "ReadHand", TReaderSetup::Tag,
     [](kx720::VirtualReader& reader) { reader.AnswerNextWithEcho(CmdReadHandData, CmdReadTagId); }, "读手牌失败2",
     "no-answer", "读卡器没有应答", false, ""},
    {"login refused", "ReadHand", TReaderSetup::Tag,
     [](kx720::VirtualReader& reader) { reader.AnswerNextWithStatus(1, CmdLogin); }, "读手牌失败3", "no-tag",
     "读卡器上没有手牌，或手牌不属于本系统", false, ""},
    {"no tag", "ReadHand", TReaderSetup::NoTag, nullptr, "读手牌失败4", "no-tag",
     "读卡器上没有手牌，或手牌不属于本系统", false, ""},
    {"reader status 7", "ReadHand", TReaderSetup::Tag,
     [](kx720::VirtualReader& reader) { reader.AnswerNextWithStatus(7, CmdReadTagId); }, "读手牌失败9", "reader-status",
     "读卡器报告状态7", false, ""},
    {"erase with reader status 40", "EraseHand", TReaderSetup::Tag,
     [](kx720::VirtualReader& reader) { reader.AnswerNextWithStatus(40, CmdClear); }, "销手牌失败42", "reader-status",
     "读卡器报告状态40", false, ""},
    {"pairing failure", "IssueHand", TReaderSetup::Tag,
     [](kx720::VirtualReader& reader) { reader.AnswerNextWithStatus(5, CmdReadHandData); },
     "配对读手牌码失败，无法继续发卡", "pairing-failed", "读不出手牌码，无法配对", false, ""},
    {"tag removed mid-issue", "IssueHand", TReaderSetup::Tag,
     [](kx720::VirtualReader& reader) { reader.RemoveTagAfter(CmdReadHandData); }, "配对手牌码发手牌失败4",
     "tag-removed", "发手牌过程中手牌离开了读卡器", false, "00000000"},
    {"read", "ReadHand", TReaderSetup::Tag, nullptr, "读手牌成功,卡号为:0A1B2C3D", "ok", "成功", true, "0A1B2C3D"},
    {"issue", "IssueHand", TReaderSetup::Tag, nullptr, "配对手牌码发手牌成功,卡号为:0A1B2C3D", "ok", "成功", true,
     "0A1B2C3D"},
};

// The handler's own texts, which the reason leaves as they are.
struct THandlerTexts {
    const char* SuccessMessage;
    std::string SuccessEntry;
    const char* FailureMessage;
    const char* FailureEntry;
};

// Any type other than IssueHand and EraseHand gets the texts of ReadHand, so a new request type in
// the table needs its own branch here.
THandlerTexts TextsOf(const std::string& type)
{
    if (type == "IssueHand")
        return {"写手牌卡成功", "写手牌卡成功", "发手牌卡失败", "发手牌失败"};
    // The two messages for the answer end in a blank and the two log entries do not. The answer is
    // compared character by character, so the blanks have to stay.
    if (type == "EraseHand")
        return {"注销手牌成功 ", "注销手牌成功", "注销手牌失败 ", "注销手牌失败"};
    // This entry of the handler has full-width punctuation, while the device's entry in the table,
    // 读手牌成功,卡号为:0A1B2C3D, has ASCII signs. Both appear in the same log and must not be unified.
    return {"读手牌卡成功", "读手牌成功，卡号为：0A1B2C3D", "读手牌卡失败", "读手牌失败"};
}

// Each case runs twice, once for each value of DetailedAnswer, so the 11 rows make 22 tests.
class HandReasonTableTest : public HandReasonWireTest,
                            public testing::WithParamInterface<std::tuple<TReasonCase, bool>> {};

TEST_P(HandReasonTableTest, AnswerAndLogTellTheReason)
{
    const auto& [c, detailed] = GetParam();
    Settings.DetailedAnswer = detailed;
    switch (c.Setup) {
    case TReaderSetup::NoReader: {
        kx720::VirtualReaderOptions otherDevice;
        // A reader with another product id is present but must not be taken for a KX720, which
        // leads to the no-reader reason.
        otherDevice.productId = 0x1234;
        RestartReader(otherDevice);
        break;
    }
    case TReaderSetup::Silent:
        Reader().SetSilent(true);
        break;
    case TReaderSetup::Tag:
        PlaceTag(TagId);
        break;
    case TReaderSetup::NoTag:
        break;
    }
    // Faults are planted only after the switch, because RestartReader may have replaced the reader
    // that Reader() refers to.
    if (c.Arrange)
        c.Arrange(Reader());
    Start();

    const std::string request = "<Request type=\""s + c.Type + "\">" + RequestIdElement + "</Request>";
    const std::string answer = Ask(request);

    const THandlerTexts texts = TextsOf(c.Type);
    // Only the detailed answer echoes the RequestID, escaped again just as it was sent. The
    // default answer leaves the element empty although the request had one.
    const std::string plain = "<RequestID>"s + (detailed ? "R-42 &amp; &lt;x&gt;" : "") + "</RequestID><ResultCode>" +
                              (c.Ok ? "200" : "500") + "</ResultCode><ResultMessage>" +
                              (c.Ok ? texts.SuccessMessage : texts.FailureMessage) + "</ResultMessage><HandNo>" +
                              c.HandNo + "</HandNo>";
    // Reason and ReasonText come after HandNo, so the detailed answer begins with the same
    // elements in the same order as the default one.
    const std::string expected =
        "<DoorResponse>" + plain +
        (detailed ? "<Reason>"s + c.Reason + "</Reason><ReasonText>" + c.ReasonText + "</ReasonText>" : "") +
        "</DoorResponse>";
    EXPECT_EQ(answer, expected);
    // The whole log is compared in order, so an extra or missing entry fails too. The reason is
    // logged in both modes, even when the answer leaves it out. The peer's port changes from run
    // to run and is replaced by the word port.
    EXPECT_EQ(testsupport::WithoutPeerPorts(EntriesAfterStop()),
              (Entries{"连接来自 127.0.0.2:port", "收到消息: \r\n" + request, "执行操作->", c.DeviceEntry,
                       "原因:"s + c.Reason + " " + c.ReasonText, c.Ok ? texts.SuccessEntry : texts.FailureEntry,
                       "返回数据:" + expected, "完成一次操作"}));
}

INSTANTIATE_TEST_SUITE_P(Table, HandReasonTableTest, testing::Combine(testing::ValuesIn(ReasonCases), testing::Bool()),
                         testsupport::NamedBy([](const std::tuple<TReasonCase, bool>& c) {
                             // The suffix keeps the two runs of a case apart, as in "no tag
                             // detailed" and "no tag default".
                             return std::string(std::get<0>(c).Name) + (std::get<1>(c) ? " detailed" : " default");
                         }));

// The expected answer is written out in full here, while the table test puts its own together from
// parts. A slip in that assembly cannot hide a change to the default format.
TEST_F(HandReasonWireTest, DefaultAnswerIsTheOneEveryPmsKnows)
{
    PlaceTag(TagId);
    Start();
    EXPECT_EQ(
        Ask("<Request type=\"ReadHand\">" + RequestIdElement + "</Request>"),
        "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>读手牌卡成功</ResultMessage>"
        "<HandNo>0A1B2C3D</HandNo></DoorResponse>");
}

TEST_F(HandReasonWireTest, DetailedAnswerInEnglishWithoutRequestId)
{
    Settings.DetailedAnswer = true;
    // The language is given in capitals and still has to be accepted. It changes the ReasonText
    // only; the ResultMessage stays Chinese.
    Settings.AnswerLanguage = "EN";
    // The fault is used up by the first read of the tag's identity. A reader status is not a
    // missing tag, so the request fails although a tag is there.
    Reader().AnswerNextWithStatus(7, CmdReadTagId);
    PlaceTag(TagId);
    Start();
    // A request without a RequestID still gets the element back, empty, even in the detailed form.
    EXPECT_EQ(
        Ask("<Request type=\"ReadHand\"/>"),
        "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>读手牌卡失败</ResultMessage>"
        "<HandNo></HandNo><Reason>reader-status</Reason><ReasonText>the reader reported status 7</ReasonText>"
        "</DoorResponse>");
}

// A request that finds no tag is tried again until one is put down, and then succeeds as if the
// tag had been there from the start.
TEST_F(HandReasonWireTest, TagPlacedWhileWaitingIsTaken)
{
    Settings.DetailedAnswer = true;
    Settings.WaitForTagSeconds = 3;
    Start();
    // Ask blocks until the answer comes, so it runs on its own thread while this one places the
    // tag.
    auto answer = std::async(std::launch::async, [this] { return Ask("<Request type=\"ReadHand\"/>"); });
    // A second read of the identity proves that the first try found nothing. Placing the tag any
    // earlier could let the first try succeed without a wait.
    AwaitCommands(CmdReadTagId, 2);  // tried, and tried again
    PlaceTag(TagId);
    const std::string text = answer.get();
    EXPECT_NE(text.find("<ResultCode>200</ResultCode>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Reason>ok</Reason>"), std::string::npos) << text;
    const Entries entries = EntriesAfterStop();
    // Of the many failed tries only the first is logged, next to one entry for the wait and one
    // for the success.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "读手牌失败4"), 1) << "the retries leave no entry";
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "等待手牌,最长3秒"), 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "读手牌成功,卡号为:0A1B2C3D"), 1);
}

TEST_F(HandReasonWireTest, NoTagWithinTheWaitIsTimedOutWaiting)
{
    Settings.DetailedAnswer = true;
    Settings.WaitForTagSeconds = 1;
    // The option counts in whole seconds, so the ceiling brings the wait down to 200 ms. At 10 ms
    // between tries that still leaves room for several.
    SetWaitForTagCeiling(std::chrono::milliseconds(200));  // the option's shortest wait, cut short
    Start();
    const std::string text = Ask("<Request type=\"IssueHand\"/>");
    // Running out of time replaces the no-tag reason that the single tries would have given.
    EXPECT_NE(text.find("<Reason>timed-out-waiting</Reason><ReasonText>等待手牌超时</ReasonText>"), std::string::npos)
        << text;
    // At least two tries show that the request really waited and did not just rename its first
    // failure.
    EXPECT_GE(CommandsWithCode(CmdReadHandData), 2u);
    const Entries entries = EntriesAfterStop();
    // The device's entry for the first try stays in the log, once, while the reason entry tells
    // how the request ended.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "配对读手牌码失败，无法继续发卡"), 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "原因:timed-out-waiting 等待手牌超时"), 1);
}

TEST_F(HandReasonWireTest, AnotherPeerIsServedWhileTheFirstWaits)
{
    Settings.DetailedAnswer = true;
    // Half the guard time is ample for the second peer's whole exchange, and the first request
    // would still end before the guards run out.
    Settings.WaitForTagSeconds = testsupport::WireTimeoutSeconds / 2;
    Start();
    auto first = std::async(std::launch::async, [this] { return Ask("<Request type=\"IssueHand\"/>", "127.0.0.2"); });
    // Once the second try is seen, the first request is known to be in its wait when the other
    // peer connects.
    AwaitCommands(CmdReadHandData, 2);
    // The second peer's erase fails at once with a fault of its own, so its answer can only come while the
    // first request is still waiting for its tag.
    Reader().AnswerNextWithStatus(7, CmdClear);
    const std::string second = Ask("<Request type=\"EraseHand\"/>", "127.0.0.3");
    EXPECT_NE(second.find("<Reason>reader-status</Reason>"), std::string::npos) << second;
    // A wait of zero only polls the future. It reports timeout for a running task because the task
    // was started with launch::async; a deferred one would report deferred.
    EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the first is still waiting";
    // The tag comes after the second answer, so the first request must have kept its turn through
    // the other peer's operation.
    PlaceTag(TagId);
    const std::string issued = first.get();
    EXPECT_NE(issued.find("<ResultCode>200</ResultCode>"), std::string::npos) << issued;
}

TEST_F(HandReasonWireTest, StoppingEndsTheWaitWithNothingDoneAndNoAnswer)
{
    Settings.DetailedAnswer = true;
    // The wait is far longer than the test may take, so only the stop can end it.
    Settings.WaitForTagSeconds = 3 * testsupport::WireTimeoutSeconds;
    Start();
    testsupport::TWireClient client(Server.LocalPort(), "127.0.0.2");
    client.SendRequest("<Request type=\"IssueHand\"/>");
    AwaitCommands(CmdReadHandData, 2);
    // The stop has begun when the guest puts the tag down.
    SetServerStopping(true);
    // A try made from now on would find the tag and issue it, so the check of issueMode below
    // would catch it.
    PlaceTag(TagId);
    const auto stopBegun = std::chrono::steady_clock::now();
    const Entries entries = EntriesAfterStop();
    // The bound of 2 seconds is far below the configured wait, so the stop must have interrupted
    // the wait and not sat it out.
    EXPECT_LT(std::chrono::steady_clock::now() - stopBegun, std::chrono::seconds(2));
    EXPECT_EQ(client.ReadToEnd(), "") << "the connection closes quietly";
    // The tag lies on the reader with its issue mode still at 0, as it was put down.
    EXPECT_EQ(Reader().Tag()->issueMode, 0) << "nothing issued";
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "原因:stopping 程序在等待手牌时停止，未执行操作"), 1);
    // The log must not claim that an answer was returned, since the client received none.
    EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const std::string& entry) {
        return entry.starts_with("返回数据:") || entry.find("仍有") != std::string::npos;
    }));
}

// How a PMS leaves a request it no longer waits for.
enum class TLeaving { Close, Reset };

struct TGoneCase {
    const char* Name;
    const char* Type;
    TLeaving Leaving;
};

// Both operations that change a tag are tried with both ways of leaving, as a close and a reset
// reach the server differently.
const TGoneCase GoneCases[] = {
    {"erase closed", "EraseHand", TLeaving::Close},
    {"erase reset", "EraseHand", TLeaving::Reset},
    {"issue closed", "IssueHand", TLeaving::Close},
    {"issue reset", "IssueHand", TLeaving::Reset},
};

class HandRequesterGoneTest : public HandReasonWireTest, public testing::WithParamInterface<TGoneCase> {};

// The next guest's issued tag lies on the reader when the abandoned request's tag would have come.
TEST_P(HandRequesterGoneTest, AWaitWhoseRequesterLeftCarriesNothingOut)
{
    const TGoneCase& c = GetParam();
    Settings.WaitForTagSeconds = 3 * testsupport::WireTimeoutSeconds;
    Start();
    {
        // The inner block ends the client's life: in the Close cases leaving it is what closes the
        // connection.
        testsupport::TWireClient client(Server.LocalPort(), "127.0.0.2");
        client.SendRequest("<Request type=\""s + c.Type + "\"><RequestID>R-7</RequestID></Request>");
        // The login command is counted because the erase and the issue both send it, so one wait
        // serves all four cases.
        AwaitCommands(CmdLogin, 2);
        // Abort has to come before the block ends, or the destructor would close the connection in
        // the ordinary way.
        if (c.Leaving == TLeaving::Reset)
            client.Abort();
    }
    // The next tag may be put down only after this entry. Before it, a last try could still be
    // running and would take the tag.
    AwaitLogEntry("原因:requester-gone 请求方在等待手牌时断开了连接，未执行操作");
    kx720::VirtualTag issued;
    issued.tagId = TagId;
    // Data and mode differ from those of a blank tag, so an erase or a new issue would show in the
    // comparison below.
    issued.issueData = {0x00, 0x12, 0xFF, 0x34};
    issued.issueMode = 2;
    Reader().PlaceTag(issued);
    // Taken after the wait has ended and before the server stops, so any later command to the
    // reader raises the count.
    const size_t commandsSeen = CommandCodes().size();
    const Entries entries = EntriesAfterStop();
    EXPECT_EQ(CommandCodes().size(), commandsSeen) << "no try after the requester left";
    EXPECT_EQ(Reader().Tag()->issueMode, 2);
    EXPECT_EQ(Reader().Tag()->issueData, issued.issueData);
    EXPECT_TRUE(std::none_of(entries.begin(), entries.end(),
                             [](const std::string& entry) { return entry.starts_with("返回数据:"); }));
}

INSTANTIATE_TEST_SUITE_P(Table, HandRequesterGoneTest, testing::ValuesIn(GoneCases),
                         testsupport::NamedBy([](const TGoneCase& c) { return std::string(c.Name); }));

TEST_F(HandReasonWireTest, AHalfClosedPeerStillWaitsAndGetsItsAnswerWhole)
{
    Settings.DetailedAnswer = true;
    Settings.WaitForTagSeconds = 3 * testsupport::WireTimeoutSeconds;
    Start();
    testsupport::TWireClient client(Server.LocalPort(), "127.0.0.2");
    client.SendRequest("<Request type=\"IssueHand\"><RequestID>R-8</RequestID></Request>");
    // The server now reads the end of input although the client can still receive. To the server
    // this looks at first like a requester that has left.
    client.ShutdownSending();
    // The server tells the half-close from a close by sending the answer's first bytes ahead.
    EXPECT_EQ(client.ReadExactly(AnswerStart().size()), AnswerStart());
    // A third try shows that the wait carries on after the client has shut down its sending side.
    AwaitCommands(CmdReadHandData, 3);
    PlaceTag(TagId);
    // The opening sent ahead and the rest must join into one answer, with nothing sent twice or
    // left out.
    EXPECT_EQ(std::string(AnswerStart()) + client.Receive().value_or("(no answer)"),
              "<DoorResponse><RequestID>R-8</RequestID><ResultCode>200</ResultCode><ResultMessage>写手牌卡成功"
              "</ResultMessage><HandNo>0A1B2C3D</HandNo><Reason>ok</Reason><ReasonText>成功</ReasonText>"
              "</DoorResponse>");
    // Nothing may follow the answer before the connection ends.
    EXPECT_EQ(client.ReadToEnd(), "");
    EXPECT_NE(Reader().Tag()->issueMode, 0);
}

}  // namespace
