/*
 * Sends the same RequestID or idempotency key more than once and compares four views of the
 * result: the answer text, the commands that reached the virtual reader, the register's rows and
 * the repeat layer's counters. A typical test places a tag, asks once, removes the tag, clears the
 * trace and asks again. A remembered answer then comes back unchanged with an empty trace, while a
 * request carried out anew sends commands and fails with no-tag. Wait settings are made before
 * Start, and Later moves the repeat layer's clock through its window without sleeping.
 */
#include "tests/hand/HandRepeatWireTest.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include "tests/support/FileText.h"
#include "tests/support/Eventually.h"

namespace handrepeattest {
namespace {

using namespace std::string_literals;
using Strings = std::vector<std::string>;

// Builds an answer without AnsweredAt, so with the window on the real answer goes through
// WithoutAnsweredAt before the two are compared. The texts go in unescaped.
std::string Answer(const std::string& requestId, bool ok, const std::string& message, const std::string& handNo,
                   const std::string& reason, const std::string& reasonText)
{
    return "<DoorResponse><RequestID>" + requestId + "</RequestID><ResultCode>" + (ok ? "200" : "500") +
           "</ResultCode><ResultMessage>" + message + "</ResultMessage><HandNo>" + handNo + "</HandNo><Reason>" +
           reason + "</Reason><ReasonText>" + reasonText + "</ReasonText></DoorResponse>";
}

// Looked for in the reader's trace to show that a refused erase sent nothing.
constexpr uint8_t CmdClear = 0x8E;
// The answer without its AnsweredAt element, which only a detailed answer with the window on has; "(none)"
// when it has none.
std::string WithoutAnsweredAt(const std::string& answer)
{
    const size_t start = answer.find("<AnsweredAt>");
    const size_t end = answer.find("</AnsweredAt>");
    // An answer that lacks the element can't equal an expected answer this way, so each comparison
    // also proves that AnsweredAt was there.
    if (start == std::string::npos || end == std::string::npos)
        return "(none)";
    // 13 is the length of the closing tag: "a<AnsweredAt>x</AnsweredAt>b" becomes "ab".
    return answer.substr(0, start) + answer.substr(end + 13);
}

const std::string NoTagText = "读卡器上没有手牌，或手牌不属于本系统";

using testsupport::Eventually;

// Only the start of an entry has to match, so log entries with a variable tail can be counted too.
size_t Count(const Strings& entries, const std::string& prefix)
{
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                             [&](const std::string& entry) { return entry.starts_with(prefix); }));
}

// What the issue's user met: with nothing remembered, a retried issue after the guest took the tag is a new
// operation that fails, and a retried erase finds nothing to erase. The answers are today's, byte for byte.
TEST_P(HandRepeatWireTest, OffEveryRetryIsCarriedOutAnew)
{
    // With a zero window Start skips StartRepeat, so there is no repeat layer and no AnsweredAt,
    // and the answers can be compared whole.
    Start(std::chrono::milliseconds(0));
    PlaceTag(TagId);
    const std::string issued = Ask("IssueHand", "R-7");
    EXPECT_EQ(issued, Answer("R-7", true, "写手牌卡成功", "0A1B2C3D", "ok", "成功"));
    Reader().RemoveTag();
    // Cleared so that the commands checked below can come only from the retry.
    Reader().ClearTrace();
    EXPECT_EQ(Ask("IssueHand", "R-7"), Answer("R-7", false, "发手牌卡失败", "", "no-tag", NoTagText));
    EXPECT_FALSE(Commands().empty());
    // The failed retry has no hand number, which leaves two spaces between the operation and the
    // 0.
    EXPECT_EQ(Rows(), (Strings{"IssueHand 0A1B2C3D 1 ok R-7", "IssueHand  0 no-tag R-7"}));
    EXPECT_FALSE(std::filesystem::exists(THandRepeat::FileFor(Dir.Dir())));
}

// Each operation has a RequestID of its own, because an id already used for another operation is
// refused.
TEST_P(HandRepeatWireTest, ARetryAfterTheTagIsGoneGetsTheFirstAnswerAndNoCommand)
{
    Start();
    // Each operation once with the tag there, then again after it has gone.
    for (const std::string type : {"IssueHand", "EraseHand", "ReadHand"}) {
        SCOPED_TRACE(type);
        PlaceTag(TagId);
        const std::string first = Ask(type, "R-" + type);
        EXPECT_NE(first.find("<ResultCode>200</ResultCode>"), std::string::npos) << first;
        Reader().RemoveTag();
        Reader().ClearTrace();
        // Compared whole, AnsweredAt included: a repeat carries the time of the first answer, not
        // its own.
        EXPECT_EQ(Ask(type, "R-" + type), first);
        EXPECT_TRUE(Commands().empty());
    }
    // A repeat gets a row too, under the operation name "repeat" but with the number, result and
    // reason of the first.
    EXPECT_EQ(Rows(), (Strings{"IssueHand 0A1B2C3D 1 ok R-IssueHand", "repeat 0A1B2C3D 1 ok R-IssueHand",
                               "EraseHand 0A1B2C3D 1 ok R-EraseHand", "repeat 0A1B2C3D 1 ok R-EraseHand",
                               "ReadHand 0A1B2C3D 1 ok R-ReadHand", "repeat 0A1B2C3D 1 ok R-ReadHand"}));
    EXPECT_EQ(Repeat->Repeats(), 3u);
    const testsupport::THttpAnswer metrics = testsupport::HttpGet(Http.LocalPort(), "/metrics");
    // The newlines on both sides pin the whole metric line, so a value such as 30 doesn't pass for
    // 3.
    EXPECT_NE(metrics.Body.find("\nkx720hand_repeats_total 3\n"), std::string::npos) << metrics.Body;
    Server.StopServer();
    const Strings entries = testsupport::ReadLogEntries(Log.FileName());
    EXPECT_EQ(Count(entries, "重复请求 RequestID R-IssueHand：返回20"), 1u);
    EXPECT_EQ(Count(entries, "写手牌卡成功"), 1u) << "the repeat logs no operation";
}

TEST_P(HandRepeatWireTest, RepeatsDuringTheFirstWaitForItAndOnlyOneOperationReachesTheReader)
{
    Start();
    // What one issue sends the reader.
    PlaceTag(TagId);
    // Run under another id to learn how many commands a single issue takes; the three requests
    // below must add up to the same count.
    Ask("IssueHand", "R-alone");
    const size_t oneIssue = Commands().size();
    Reader().ClearTrace();

    // Holding back the replies keeps the first issue unfinished until both repeats have arrived.
    Reader().SetWithheld(true);
    auto first = std::async(std::launch::async, [this] { return Ask("IssueHand", "R-7"); });
    // The first must have reached the reader before the others are sent, or one of them could take
    // its place as the first.
    ASSERT_TRUE(Eventually([this] { return !Commands().empty(); }));
    auto second = std::async(std::launch::async, [this] { return Ask("IssueHand", "R-7"); });
    auto third = std::async(std::launch::async, [this] { return Ask("IssueHand", "R-7"); });
    // Waiting counts the repeats, not the first. Releasing the replies sooner could let a late
    // repeat be answered from memory instead of by waiting.
    ASSERT_TRUE(Eventually([this] { return Repeat->Waiting() == 2; }));
    // Withholding ends before the held replies go out; the other way round, a command sent in
    // between would be held in its turn.
    Reader().SetWithheld(false);
    Reader().SendHeldReplies();
    const std::string answer = first.get();
    EXPECT_EQ(WithoutAnsweredAt(answer), Answer("R-7", true, "写手牌卡成功", "0A1B2C3D", "ok", "成功"));
    EXPECT_EQ(second.get(), answer);
    EXPECT_EQ(third.get(), answer);
    EXPECT_EQ(Commands().size(), oneIssue);
    EXPECT_EQ(Rows(), (Strings{"IssueHand 0A1B2C3D 1 ok R-alone", "IssueHand 0A1B2C3D 1 ok R-7",
                               "repeat 0A1B2C3D 1 ok R-7", "repeat 0A1B2C3D 1 ok R-7"}));
}

// A repeat keeps the first's wait going after the first's own requester left; it then gets the first answer.
TEST_P(HandRepeatWireTest, AWaitGoesOnForARepeatAfterTheFirstRequesterLeft)
{
    // Long enough for the first requester to leave and the tag to arrive before the wait for a tag
    // runs out.
    Settings.WaitForTagSeconds = 3 * testsupport::WireTimeoutSeconds;
    SetWaitRetryInterval(std::chrono::milliseconds(10));
    Start();
    std::future<std::string> repeat;
    {
        // A client of its own instead of Ask, which would block for the answer and leave no
        // connection to abort.
        testsupport::TWireClient first(Server.LocalPort(), "127.0.0.2");
        first.SendRequest("<Request type=\"IssueHand\"><RequestID>R-7</RequestID></Request>");
        ASSERT_TRUE(Eventually([this] { return !Commands().empty(); }));
        repeat = std::async(std::launch::async, [this] { return Ask("IssueHand", "R-7"); });
        // The repeat has to be waiting before the first aborts; with nobody waiting the operation
        // would end as requester-gone, as in the next test.
        ASSERT_TRUE(Eventually([this] { return Repeat->Waiting() == 1; }));
        first.Abort();
    }
    const size_t triesBefore = CommandCodes().size();
    // More than ten further commands show new tries, not just the end of the one under way when
    // the requester left.
    ASSERT_TRUE(Eventually([&] { return CommandCodes().size() > triesBefore + 10; })) << "the wait goes on";
    PlaceTag(TagId);
    EXPECT_EQ(WithoutAnsweredAt(repeat.get()), Answer("R-7", true, "写手牌卡成功", "0A1B2C3D", "ok", "成功"));
    // The issue is recorded as ok although its own requester never got the answer.
    EXPECT_EQ(Rows(), (Strings{"IssueHand 0A1B2C3D 1 ok R-7", "repeat 0A1B2C3D 1 ok R-7"}));
}

// A first whose requester left with nobody else waiting did nothing: its RequestID is carried out anew.
TEST_P(HandRepeatWireTest, AnAbandonedFirstIsNotRemembered)
{
    Settings.WaitForTagSeconds = 3 * testsupport::WireTimeoutSeconds;
    SetWaitRetryInterval(std::chrono::milliseconds(10));
    Start();
    {
        testsupport::TWireClient first(Server.LocalPort(), "127.0.0.2");
        first.SendRequest("<Request type=\"IssueHand\"><RequestID>R-7</RequestID></Request>");
        ASSERT_TRUE(Eventually([this] { return !Commands().empty(); }));
        first.Abort();
    }
    // The row marks the end of the abandoned operation. A tag placed earlier could still be issued
    // by it.
    ASSERT_TRUE(Eventually([this] { return Rows().size() == 1; }));
    PlaceTag(TagId);
    EXPECT_EQ(WithoutAnsweredAt(Ask("IssueHand", "R-7")),
              Answer("R-7", true, "写手牌卡成功", "0A1B2C3D", "ok", "成功"));
    EXPECT_EQ(Rows(), (Strings{"IssueHand  0 requester-gone R-7", "IssueHand 0A1B2C3D 1 ok R-7"}));
    EXPECT_EQ(Repeat->Repeats(), 0u);
}

TEST_P(HandRepeatWireTest, TheSameIdForAnotherOperationIsRefusedWithoutTheReader)
{
    Start();
    PlaceTag(TagId);
    Ask("IssueHand", "R-7");
    Reader().ClearTrace();
    EXPECT_EQ(WithoutAnsweredAt(Ask("EraseHand", "R-7")),
              Answer("R-7", false, "注销手牌失败 ", "", "request-id-reused", "该RequestID已用于另一操作，请求被拒绝"));
    // Changed while the server runs: the next answer has its ReasonText in English, while its
    // ResultMessage stays Chinese.
    Settings.AnswerLanguage = "en";
    EXPECT_EQ(WithoutAnsweredAt(Ask("ReadHand", "R-7")),
              Answer("R-7", false, "读手牌卡失败", "", "request-id-reused",
                     "the RequestID was used for another operation, so the request is refused"));
    ASSERT_EQ(Post("issue", R"({"requestId":"H-1"})").Status, 200);
    const testsupport::THttpAnswer reused = Post("erase", R"({"requestId":"H-1"})");
    EXPECT_EQ(reused.Status, 422);
    EXPECT_EQ(reused.Body, "{\"error\":\"request id reused for another operation\"}\n");
    // The body names no id, so the key comes from the header alone and still meets the H-1 first
    // sent in a body.
    EXPECT_EQ(Post("read", "{}", "H-1").Status, 422) << "the header names the same key";
    const std::vector<uint8_t> codes = CommandCodes();
    // Only the erase command is counted, since the issue for H-1 has rightly left other commands
    // in the trace.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CmdClear), 0) << "no erase reached the reader";
    // The four refused requests leave no rows.
    EXPECT_EQ(Rows(), (Strings{"IssueHand 0A1B2C3D 1 ok R-7", "IssueHand 0A1B2C3D 1 ok H-1"}));
    Server.StopServer();
    EXPECT_EQ(Count(testsupport::ReadLogEntries(Log.FileName()), "RequestID R-7 已用于IssueHand，拒绝EraseHand"), 1u);
}

TEST_P(HandRepeatWireTest, AfterTheWindowARetryIsCarriedOutAnew)
{
    Start();
    PlaceTag(TagId);
    Ask("IssueHand", "R-7");
    Reader().RemoveTag();
    // 599 of the 600 seconds, so the retry must still be answered from memory.
    Later = Window - std::chrono::seconds(1);
    Reader().ClearTrace();
    EXPECT_NE(Ask("IssueHand", "R-7").find("<Reason>ok</Reason>"), std::string::npos) << "still within the window";
    EXPECT_TRUE(Commands().empty());
    // At 601 seconds the first answer has lapsed. The repeat at 599 didn't extend its window, or
    // this retry would be answered from memory as well.
    Later = Window + std::chrono::seconds(1);
    EXPECT_EQ(WithoutAnsweredAt(Ask("IssueHand", "R-7")),
              Answer("R-7", false, "发手牌卡失败", "", "no-tag", NoTagText));
    EXPECT_FALSE(Commands().empty());
    EXPECT_EQ(Rows(), (Strings{"IssueHand 0A1B2C3D 1 ok R-7", "repeat 0A1B2C3D 1 ok R-7", "IssueHand  0 no-tag R-7"}));
    EXPECT_EQ(Register->TagsOut("").size(), 1u) << "the repeat is no issue of its own";
}

TEST_P(HandRepeatWireTest, ARetryAfterARestartGetsTheFirstAnswer)
{
    Start();
    PlaceTag(TagId);
    const std::string issued = Ask("IssueHand", "R-7");
    const testsupport::THttpAnswer posted = Post("issue", R"({"requestId":"H-7"})");
    Reader().RemoveTag();
    // Only the repeat layer is replaced; the servers keep running and find the new one through
    // HandRepeat. The answers can then have come only from its file.
    StartRepeat();
    Reader().ClearTrace();
    EXPECT_EQ(Ask("IssueHand", "R-7"), issued);
    const testsupport::THttpAnswer again = Post("issue", R"({"requestId":"H-7"})");
    EXPECT_EQ(again.Status, posted.Status);
    EXPECT_EQ(again.Body, posted.Body);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(Rows(), (Strings{"IssueHand 0A1B2C3D 1 ok R-7", "IssueHand 0A1B2C3D 1 ok H-7", "repeat 0A1B2C3D 1 ok R-7",
                               "repeat 0A1B2C3D 1 ok H-7"}));
}

// Desks sharing one store each remember their own answers: the same RequestID at another desk is its own request.
TEST_P(HandRepeatWireTest, AnotherDeskOnTheSameStoreMatchesOnlyItsOwnAnswers)
{
    Start();
    PlaceTag(TagId);
    const std::string atDesk1 = Ask("IssueHand", "R-7");
    testsupport::TTempDir otherDir;
    // The same connection text shares the database, while the separate directory keeps desk 2's
    // journal and remembered answers apart from desk 1's.
    THandRegisterStore otherRegister(Connection, THandRegisterStore::JournalFileFor(otherDir.Dir()), "desk-2", 0);
    ASSERT_TRUE(otherRegister.Open()) << otherRegister.OpenError();
    THandRepeat otherRepeat(THandRepeat::FileFor(otherDir.Dir()), Window);
    // Switching the two globals makes the running server act as desk 2.
    HandRegister = &otherRegister;
    HandRepeat = &otherRepeat;
    Reader().ClearTrace();
    const std::string atDesk2 = Ask("IssueHand", "R-7");
    EXPECT_NE(atDesk2, atDesk1);
    EXPECT_NE(atDesk2.find("<Reason>ok</Reason>"), std::string::npos) << atDesk2;
    EXPECT_FALSE(Commands().empty());
    EXPECT_EQ(otherRepeat.Repeats(), 0u);
    // Put back before the locals they point to go out of scope, as the server is still running.
    HandRepeat = Repeat.get();
    HandRegister = Register.get();
    EXPECT_EQ(Ask("IssueHand", "R-7"), atDesk1);
    // Both registers are flushed before the count, so that it doesn't miss rows not yet in the
    // shared store.
    otherRegister.Flush();
    Register->Flush();
    size_t desk2Rows = 0;
    for (const THandRegisterRow& row : Register->Rows({}))
        desk2Rows += row.Desk == "desk-2" && row.Operation == "IssueHand" ? 1 : 0;
    EXPECT_EQ(desk2Rows, 1u) << "desk 2's issue is in the shared store";
}

TEST_P(HandRepeatWireTest, HttpRepeatsUnderTheIdempotencyKeyOrElseTheRequestId)
{
    Start();
    struct TCase {
        const char* Body;
        const char* Key;
        // The id expected in the register's row: the key wins over the body's requestId. An empty
        // Key makes Post send no header.
        const char* Recorded;
    };
    for (const TCase& c : {TCase{R"({"requestId":"B-1"})", "K-1", "K-1"}, TCase{R"({"requestId":"B-2"})", "", "B-2"}}) {
        SCOPED_TRACE(c.Body);
        PlaceTag(TagId);
        const testsupport::THttpAnswer first = Post("issue", c.Body, c.Key);
        EXPECT_EQ(first.Status, 200) << first.Body;
        Reader().RemoveTag();
        Reader().ClearTrace();
        const testsupport::THttpAnswer again = Post("issue", c.Body, c.Key);
        EXPECT_EQ(again.Status, 200);
        EXPECT_EQ(again.Body, first.Body);
        EXPECT_EQ(first.Headers.count("idempotent-replayed"), 0u);
        // The check with count keeps a missing header a failed expectation; at alone would throw.
        EXPECT_EQ(again.Headers.count("idempotent-replayed") ? again.Headers.at("idempotent-replayed") : "", "true");
        EXPECT_TRUE(Commands().empty());
        EXPECT_EQ(Rows().back(), "repeat 0A1B2C3D 1 ok "s + c.Recorded);
    }
    // One byte over the limit of 64.
    const testsupport::THttpAnswer tooLong = Post("issue", "{}", std::string(65, 'k'));
    EXPECT_EQ(tooLong.Status, 400);
    EXPECT_NE(tooLong.Body.find("Idempotency-Key must be at most 64 bytes"), std::string::npos) << tooLong.Body;
    // Another body under the same key is still its repeat; the PMS port's ids are its own.
    const testsupport::THttpAnswer sameKey = Post("issue", R"({"requestId":"other"})", "K-1");
    EXPECT_NE(sameKey.Body.find("\"requestId\":\"B-1\""), std::string::npos) << sameKey.Body;
    // The loop's last round removed the tag, so no-tag shows that K-1 was carried out here and not
    // matched with the HTTP answer.
    EXPECT_EQ(WithoutAnsweredAt(Ask("IssueHand", "K-1")),
              Answer("K-1", false, "发手牌卡失败", "", "no-tag", NoTagText));
}

}  // namespace
}  // namespace handrepeattest
