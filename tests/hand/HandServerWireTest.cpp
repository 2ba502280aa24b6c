// The hand interface as the PMS sees it: the interface server with the hand handler, a fake
// device and a real log file, over TCP on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "admin/LogFileUnit.h"
#include "admin/ServerOptionUnit.h"
#include "admin/SysOptionUnit.h"
#include "hand/BaseHandUnit.h"
#include "hand/HandKindUnit.h"
#include "interface/GlobalsUnit.h"
#include "host/InterfaceServerUnit.h"
#include "server/RequestServerUnit.h"
#include "tests/support/FakeHand.h"
#include "tests/support/FileText.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using namespace std::string_literals;
using Entries = std::vector<std::string>;

// Kept without the zero byte that ends a request on the wire. Tests append "\0"s themselves, which
// also lets one of them send the same text as an unfinished request.
const std::string ReadRequest = "<Request type=\"ReadHand\"/>";
// RequestID is empty because ReadRequest carries none; the card number is the one the fake device
// reports.
const std::string ReadResponse = "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                                 "<ResultMessage>读手牌卡成功</ResultMessage><HandNo>0A1B2C3D</HandNo></DoorResponse>";

// As many \x01 bytes as fit into count bytes of log, as the log shows them.
std::string EscapedControls(std::size_t count)
{
    // An escape takes four characters and is never cut in half, so the division drops the
    // remainder: the 4071 bytes left after a 25-byte head give 1017 escapes, and 3 bytes stay
    // unused.
    std::string escaped;
    for (std::size_t i = 0; i < count / 4; ++i)
        escaped += "\\x01";
    return escaped;
}

// The peer entry with its port as "port" (see testsupport::WithoutPeerPorts).
std::string PeerEntry(const std::string& address = "127.0.0.1")
{
    return "连接来自 " + address + ":port";
}

// The eight entries of one successful read, in log order. The request goes into entry 1 as given,
// so a test whose request is logged differently passes the logged form or replaces expected[1].
Entries ReadEntries(const std::string& request, const std::string& peer = "127.0.0.1")
{
    return {PeerEntry(peer),
            "收到消息: \r\n" + request,
            "执行操作->",
            "device ReadHand ok",
            "原因:ok 成功",
            "读手牌成功，卡号为：0A1B2C3D",
            "返回数据:" + ReadResponse,
            "完成一次操作"};
}

// Runs one server per test on its own port and directory. Members are destroyed in reverse order,
// so the server goes before the sink's Lines, the device, the log and the options that its
// connections use.
class HandServerWireTest : public testing::Test {
protected:
    void SetUp() override
    {
        Options.HandPortNo = 0;  // any free port
        // The globals are set before StartServer, so the first connection already finds its
        // options, log and device.
        SysOption = &Options;
        LogFile = &Log;
        Hand = &Device;
        InterfaceKind = ikHand;
        Server.StartServer();
        // With HandPortNo 0 the system picks the port, so the number is known only once the server
        // listens.
        Port = Server.LocalPort();
        ASSERT_NE(Port, 0);
    }
    // Many tests have already stopped the server through EntriesAfterStop, so stopping it a second
    // time has to be harmless.
    void TearDown() override { Server.StopServer(); }

    // Stops the server first, so every connection thread has finished writing to the log.
    Entries EntriesAfterStop()
    {
        Server.StopServer();
        // The client's port differs from run to run; replacing it with "port" makes the entries
        // comparable with PeerEntry.
        return testsupport::WithoutPeerPorts(testsupport::ReadLogEntries(Log.FileName()));
    }

    testsupport::TProcessWideValues SavedGlobals;  // first: restores what the test set, however it ends
    testsupport::TTempDir Dir;
    TSysOption Options{Dir.File("Option.ini")};
    TLogFile Log{Dir.File("20260101.LOG"), Options};
    testsupport::TFakeHand Device;
    Entries Lines;
    // The sink appends to Lines, which is declared above the server and therefore outlives it.
    TInterfaceServer Server{[this](const std::string& line) { Lines.push_back(line); }};
    uint16_t Port = 0;
};

TEST_F(HandServerWireTest, ReadHandIsAnsweredWithResponseAndOneZeroByte)
{
    // The ""s suffix matters: a plain "\0" literal appended to a std::string would add nothing, as
    // it ends at its first zero.
    EXPECT_EQ(testsupport::Exchange(Port, ReadRequest + "\0"s), ReadResponse + "\0"s);
    EXPECT_EQ(EntriesAfterStop(), ReadEntries(ReadRequest));
}

TEST_F(HandServerWireTest, StartAndStopLinesGoToSink)
{
    // The stop line is written by this call, so Lines is compared before TearDown stops the server
    // again.
    Server.StopServer();
    EXPECT_EQ(Lines, (Entries{"手牌接口监听服务器已经启动...", "接口监听服务器已经停止。"}));
}

// The zero byte that ends the request arrives at the front of the third send, followed by a
// complete EraseHand request. One connection serves one request: the erase is neither answered nor
// passed to the device.
TEST_F(HandServerWireTest, RequestSplitOverSegmentsIsAnsweredOnce)
{
    testsupport::TWireClient client(Port);
    client.Send("<Request ty");
    client.Send("pe=\"ReadHand\"/>");
    client.Send("\0<Request type=\"EraseHand\"/>\0"s);
    EXPECT_EQ(client.ReadToEnd(), ReadResponse + "\0"s);
    EXPECT_EQ(Device.Calls(), Entries{"ReadHand"});
}

TEST_F(HandServerWireTest, LongestRequestIsServedAndOneByteMoreLeavesNoTrace)
{
    // Head is 25 bytes and tail 10, so 16349 spaces fill the request up to 16384 bytes. The
    // terminating zero byte is not counted.
    const std::string head = "<Request type=\"ReadHand\">", tail = "</Request>";
    const std::string longest =
        head + std::string(TRequestServer::MaxRequestBytes - head.size() - tail.size(), ' ') + tail;
    ASSERT_EQ(longest.size(), 16384u);
    EXPECT_EQ(testsupport::Exchange(Port, longest + "\0"s), ReadResponse + "\0"s);
    // 16350 spaces make 16385 bytes, one over the limit. The expected entries below cover the
    // longest request alone, so the refused one may not even leave its peer entry.
    const std::string tooLong = head + std::string(longest.size() - head.size() - tail.size() + 1, ' ') + tail;
    EXPECT_EQ(testsupport::Exchange(Port, tooLong + "\0"s), "");
    Entries expected = ReadEntries(longest);
    // The log keeps the first 4096 bytes of the request and then states the full size.
    expected[1] = "收到消息: \r\n" + longest.substr(0, 4096) + "……（共 16384 字节，其余未记录）";
    EXPECT_EQ(EntriesAfterStop(), expected);
}

TEST_F(HandServerWireTest, TheWorstRequestWritesAFewKibibytesOfLogAndItsAnswerIsWhole)
{
    // Every byte a control: four bytes of log each, were the request not cut.
    const std::string head = "<Request type=\"ReadHand\">", tail = "</Request>";
    const std::string worst =
        head + std::string(TRequestServer::MaxRequestBytes - head.size() - tail.size(), '\x01') + tail;
    EXPECT_EQ(testsupport::Exchange(Port, worst + "\0"s), ReadResponse + "\0"s);
    // The file size is meaningful only after the connection thread has written its last entry,
    // hence the stop before measuring. EntriesAfterStop then stops once more.
    Server.StopServer();
    EXPECT_LE(testsupport::ReadFile(Log.FileName()).size(), 5u * 1024);
    const Entries entries = EntriesAfterStop();
    // A fatal check, because entries[1] is read next.
    ASSERT_EQ(entries.size(), ReadEntries(worst).size());
    // Here the 4096-byte cut counts the escaped text: 25 bytes of head plus 1017 escapes of 4
    // bytes make 4093, and another escape would pass the limit. The size in the note is still that
    // of the request as received.
    EXPECT_EQ(entries[1],
              "收到消息: \r\n" + head + EscapedControls(4096 - head.size()) + "……（共 16384 字节，其余未记录）");
}

TEST_F(HandServerWireTest, IllFormedUtf8IsLoggedWithItsBytesEscapedAndNotAnswered)
{
    // 0xD5 opens a two-byte sequence, but 0xC5 is no continuation byte, so the text is not UTF-8.
    // The request gets its peer and message entries and no operation; the next exchange shows that
    // the server carries on.
    EXPECT_EQ(testsupport::Exchange(Port, "<Request type=\"ReadHand\" guest=\"\xD5\xC5\"/>\0"s), "");
    EXPECT_EQ(testsupport::Exchange(Port, ReadRequest + "\0"s), ReadResponse + "\0"s);
    Entries expected{PeerEntry(), "收到消息: \r\n<Request type=\"ReadHand\" guest=\"\\xD5\\xC5\"/>"};
    for (const std::string& entry : ReadEntries(ReadRequest))
        expected.push_back(entry);
    EXPECT_EQ(EntriesAfterStop(), expected);
}

TEST_F(HandServerWireTest, FourByteCharacterKeepsRequestIntact)
{
    // The bytes encode U+20000 and U+1F600, both outside the 16-bit range. They have to reach the
    // log unchanged, not escaped as ill-formed.
    const std::string request = "<Request type=\"ReadHand\" guest=\"\xF0\xA0\x80\x80\xF0\x9F\x98\x80\"/>";
    EXPECT_EQ(testsupport::Exchange(Port, request + "\0"s), ReadResponse + "\0"s);
    EXPECT_EQ(EntriesAfterStop(), ReadEntries(request));
}

TEST_F(HandServerWireTest, TerminalCommandsInARequestAreLoggedAsVisibleEscapes)
{
    const std::string request = "<Request type=\"ReadHand\" guest=\"\x1b[2J\x1b]0;x\x07\xc2\x9b"
                                "1m\xe2\x80\xa8张\"/>";
    EXPECT_EQ(testsupport::Exchange(Port, request + "\0"s), ReadResponse + "\0"s);
    EXPECT_EQ(EntriesAfterStop(),
              ReadEntries("<Request type=\"ReadHand\" guest=\"\\x1B[2J\\x1B]0;x\\x07\\u009B1m\\u2028张\"/>"));
}

TEST_F(HandServerWireTest, PeersThatSendNoCompleteRequestLeaveNoTrace)
{
    {
        // Connects and closes at the end of the block without sending a byte.
        testsupport::TWireClient silent(Port);
    }
    {
        testsupport::TWireClient partial(Port);
        // The text is complete but its zero byte is missing, so it never becomes a request. The
        // peer entry is written with a request, not on connecting, so neither client appears in
        // the log.
        partial.Send(ReadRequest);
    }
    EXPECT_EQ(testsupport::Exchange(Port, ReadRequest + "\0"s), ReadResponse + "\0"s);
    EXPECT_EQ(EntriesAfterStop(), ReadEntries(ReadRequest));
}

TEST_F(HandServerWireTest, PeerGoneBeforeResponseStillHasOperationCarriedOutAndLogged)
{
    std::promise<void> deviceEntered, peerGone;
    // Holds the device operation open until the peer is gone. The two promises fix the order: the
    // device is entered, the client aborts, the operation goes on. Each can be set once, so a
    // second device call would throw.
    Device.DuringOperation = [&] {
        deviceEntered.set_value();
        peerGone.get_future().wait();
    };
    testsupport::TWireClient leaving(Port);
    leaving.Send(ReadRequest + "\0"s);
    deviceEntered.get_future().wait();
    leaving.Abort();
    peerGone.set_value();
    // Waits for the connection thread, which also ends its use of the promises captured by
    // reference above.
    const Entries entries = EntriesAfterStop();
    EXPECT_EQ(Device.Calls(), Entries{"ReadHand"});
    // The usual eight entries plus the socket error, which comes between the card number and the
    // returned data.
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[5], "读手牌成功，卡号为：0A1B2C3D");
    EXPECT_EQ(entries[6].rfind("Socket Error: ", 0), 0u) << entries[6];  // the failed write, not a signal
    EXPECT_EQ(entries[7], "返回数据:" + ReadResponse);
    EXPECT_EQ(entries[8], "完成一次操作");
}

TEST_F(HandServerWireTest, PeerNotAllowedIsClosedUnreadAndLoggedWhileThePmsIsServed)
{
    // The server is restarted so that it starts with the peer list in place. Its port may be a new
    // one, so this test asks LocalPort again instead of using Port.
    Server.StopServer();
    TServerOption edge;
    edge.AllowedPeers = "127.0.0.2";
    ServerOption = &edge;
    Server.StartServer();
    testsupport::TWireClient stranger(Server.LocalPort(), "127.0.0.3");
    EXPECT_EQ(stranger.ReadToEnd(), "");
    EXPECT_EQ(testsupport::Exchange(Server.LocalPort(), ReadRequest + "\0"s, "127.0.0.2"), ReadResponse + "\0"s);
    // The refusal has an entry of its own, with a count and no port, in place of the usual peer
    // entry.
    Entries expected{"拒绝 127.0.0.3 的连接：不在 AllowedPeers 中，共 1 次"};
    for (const std::string& entry : ReadEntries(ReadRequest, "127.0.0.2"))
        expected.push_back(entry);
    EXPECT_EQ(EntriesAfterStop(), expected);
    EXPECT_EQ(Device.Calls(), Entries{"ReadHand"});
}

TEST_F(HandServerWireTest, EachRequestNamesItsPeerAndPortOnceBeforeItIsReceived)
{
    EXPECT_EQ(testsupport::Exchange(Port, ReadRequest + "\0"s, "127.0.0.66"), ReadResponse + "\0"s);
    EXPECT_EQ(testsupport::Exchange(Port, "junk\0"s, "127.0.0.67"), "");
    // Read without WithoutPeerPorts, since the real port is what the pattern checks; it must not
    // be 0.
    const Entries raw = testsupport::ReadLogEntries(Log.FileName());
    ASSERT_FALSE(raw.empty());
    EXPECT_TRUE(std::regex_match(raw[0], std::regex("连接来自 127\\.0\\.0\\.66:[1-9][0-9]*"))) << raw[0];
    Entries expected = ReadEntries(ReadRequest, "127.0.0.66");
    expected.push_back(PeerEntry("127.0.0.67"));
    expected.push_back("收到消息: \r\njunk");
    EXPECT_EQ(EntriesAfterStop(), expected);
}

TEST_F(HandServerWireTest, TenSimultaneousRequestsAreAllAnswered)
{
    constexpr int count = 10;
    std::vector<std::future<std::string>> answers;
    // std::launch::async gives each client its own thread. Under the default policy the calls
    // could be deferred and run one by one in get().
    for (int i = 0; i < count; ++i)
        answers.push_back(
            std::async(std::launch::async, [this] { return testsupport::Exchange(Port, ReadRequest + "\0"s); }));
    for (auto& answer : answers)
        EXPECT_EQ(answer.get(), ReadResponse + "\0"s);
    const Entries entries = EntriesAfterStop();
    // Entries of parallel connections may mix in any order, so only the closing entries are
    // counted.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "完成一次操作"), count);
}

TEST_F(HandServerWireTest, StopWithOpenConnectionsReturnsAndFreesPort)
{
    testsupport::TWireClient idle(Port);
    testsupport::TWireClient partial(Port);
    partial.Send("<Request");
    // An exchange served while the two others stay open shows that they do not block the server;
    // StopServer then has to end both itself.
    EXPECT_EQ(testsupport::Exchange(Port, ReadRequest + "\0"s), ReadResponse + "\0"s);
    Server.StopServer();
    EXPECT_EQ(idle.ReadToEnd(), "");
    EXPECT_EQ(partial.ReadToEnd(), "");
    EXPECT_TRUE(testsupport::PortIsFree(Port));
}

TEST_F(HandServerWireTest, PortInUseFailsAfterStartLineAndNamesPort)
{
    testsupport::TPortBlocker blocker;
    // The fixture's own server is already listening, so the changed port affects just the second
    // one.
    Options.HandPortNo = blocker.Port();
    Entries lines;
    TInterfaceServer second([&lines](const std::string& line) { lines.push_back(line); });
    try {
        second.StartServer();
        FAIL() << "listening on a taken port must fail";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(std::to_string(blocker.Port())), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("Address already in use"), std::string::npos) << error.what();
    }
    // The start line goes out before listening is tried, so it appears even though the start
    // failed. StopServer after such a start must still work and write its line.
    EXPECT_EQ(lines, Entries{"手牌接口监听服务器已经启动..."});
    second.StopServer();
    EXPECT_EQ(lines.back(), "接口监听服务器已经停止。");
}

}  // namespace
