// The real kx720hand (--headless) on an in-process virtual reader, with requests that wait for a tag: an HTTP
// client that leaves its wait, and a stop while PMS and HTTP requests wait. The reader's tag shows what was
// carried out.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/HttpClient.h"
#include "tests/support/ReaderFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using nlohmann::json;
using testsupport::TChildProcess;
using Strings = std::vector<std::string>;

// Runs the real program against a virtual reader living in the test process, so a test can place a
// tag at a chosen moment and then look at what was done to it. StartProgram writes the settings
// and waits for both ports; the tests then send requests that wait for a tag and follow the
// program through its day log and its output file. The order is the point of each test: requests
// must be waiting before the client leaves or the stop begins, and the tag comes only after that.
constexpr std::array<uint8_t, 4> TagId{0x3D, 0x2C, 0x1B, 0x0A};
constexpr char Token[] = "e2e-token-0123456789";
// The 60 matches both WaitForTagSeconds in the settings and waitSeconds in the request body;
// change them together, or the awaited entry never appears.
constexpr char WaitingEntry[] = "等待手牌,最长60秒";
constexpr char StopLine[] = "接口监听服务器已经停止。";

// The program handle is the last member and so is destroyed first, while the directory, and the
// reader of the base class, still exist.
class WaitProcessTest : public kx720::ReaderFixture {
protected:
    // Call this before sending anything. A failed assertion here leaves only this method, not the
    // test that called it.
    void StartProgram()
    {
        testsupport::WriteFile(Dir.File("Option.ini"), "[SysOption]\r\nHandPortNo=" + std::to_string(PmsPort) +
                                                           "\r\n[Server]\r\nWaitForTagSeconds=60\r\n[Http]\r\nPort=" +
                                                           std::to_string(HttpPort) + "\r\nToken=" + Token + "\r\n");
        // The file holds the token, so only its owner may read or write it.
        std::filesystem::permissions(Dir.File("Option.ini"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // The environment variable points the program at this fixture's reader. Normal output and
        // errors go to separate files: the stop line is looked for in the first, and the second
        // explains a failed start.
        Program = std::make_unique<TChildProcess>(KX720HAND_EXECUTABLE, Strings{"--headless", "--data-dir", Dir.Dir()},
                                                  Strings{"KX720_VIRTUAL_READER=" + Address()}, Dir.File("program.txt"),
                                                  Dir.File("errors.txt"));
        ASSERT_TRUE(testsupport::WaitUntilListening(PmsPort)) << testsupport::ReadFile(Dir.File("errors.txt"));
        ASSERT_TRUE(testsupport::WaitUntilListening(HttpPort)) << testsupport::ReadFile(Dir.File("errors.txt"));
    }

    // The only day log of the data directory.
    std::string DayLog() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
            if (entry.path().extension() == ".LOG")
                return testsupport::ReadFile(entry.path().string());
        // With no log yet the text is empty, so the callers that poll simply count zero and try
        // again.
        return "";
    }

    // Waits (a hang guard, not a timing) until the day log holds text count times.
    void AwaitInDayLog(const std::string& text, size_t count = 1)
    {
        const auto giveUp = std::chrono::steady_clock::now() + testsupport::ProcessGuard;
        while (Occurrences(DayLog(), text) < count && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Exactly count, not at least: the loop also ends when there are more entries, and a
        // surplus one fails here.
        ASSERT_EQ(Occurrences(DayLog(), text), count) << DayLog();
    }

    // Counts matches that do not overlap. The part must not be empty, or the search would never
    // move on.
    static size_t Occurrences(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }

    // An operation request with a wait, on a connection of the test's own so that it can leave or read.
    void SendOperation(testsupport::TWireClient& client, const std::string& word)
    {
        // The length header is taken from this body, so the two stay in step. Connection: close
        // makes the server end the connection after its answer, which lets a test read to the end.
        const std::string body = R"({"requestId":"h-1","waitSeconds":60})";
        client.Send("POST /v1/hand/" + word + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + Token +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body);
    }

    // A tag that was issued to the previous guest.
    kx720::VirtualTag IssuedTag()
    {
        // Mode and data differ from those of an empty tag, so an erase would show.
        kx720::VirtualTag tag;
        tag.tagId = TagId;
        tag.issueData = {0x00, 0x12, 0xFF, 0x34};
        tag.issueMode = 2;
        return tag;
    }

    testsupport::TTempDir Dir;
    const uint16_t PmsPort = testsupport::FreePort();
    const uint16_t HttpPort = testsupport::FreePort();
    std::unique_ptr<TChildProcess> Program;
};

TEST_F(WaitProcessTest, AnHttpClientThatLeftItsWaitHasNothingCarriedOut)
{
    StartProgram();
    {
        testsupport::TWireClient client(HttpPort);
        SendOperation(client, "erase");
        // Waited for inside the block: the client is destroyed at its end, and leaving earlier
        // could end the request before its wait had begun.
        AwaitInDayLog(WaitingEntry);
    }
    AwaitInDayLog("原因:requester-gone");
    // The tag comes only once the log shows the wait given up; a wait still running would have
    // erased it.
    Reader().PlaceTag(IssuedTag());
    // The row is recorded right after the log entry.
    const auto registerRows = [this] {
        return json::parse(testsupport::HttpGet(HttpPort, "/v1/register").Body)["rows"];
    };
    json rows = registerRows();
    const auto giveUp = std::chrono::steady_clock::now() + testsupport::ProcessGuard;
    while (rows.empty() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rows = registerRows();
    }
    // One abandoned request gives one row, also when the poll had to ask several times.
    ASSERT_EQ(rows.size(), 1u) << rows;
    EXPECT_EQ(rows[0]["reason"], "requester-gone");
    EXPECT_EQ(rows[0]["operation"], "EraseHand");
    EXPECT_EQ(testsupport::HttpGet(HttpPort, "/readyz").Status, 200) << "no fault of the reader";
    Program->Signal(SIGTERM);
    // The tag is checked after the program has ended, when nothing can change it any more.
    EXPECT_EQ(Program->WaitForExit(), 0);
    EXPECT_EQ(Reader().Tag()->issueMode, 2) << "the tag was not erased";
    EXPECT_EQ(Reader().Tag()->issueData, IssuedTag().issueData);
}

// How many requests wait on each port when the stop begins.
struct TStopCase {
    const char* Name;
    size_t PmsWaiters;
    size_t HttpWaiters;
};

const TStopCase StopCases[] = {
    {"pms and http", 1, 1},
    // The PMS port stops at once here, so the HTTP waits would outlast its part of the stop.
    {"http only", 0, 3},
};

class WaitStopProcessTest : public WaitProcessTest, public testing::WithParamInterface<TStopCase> {};

TEST_P(WaitStopProcessTest, AStopWithWaitersIsQuickAndCarriesNothingOut)
{
    const TStopCase& c = GetParam();
    StartProgram();
    // Holding the clients here keeps their connections open through the stop, so the answers can
    // be read afterwards.
    std::vector<std::unique_ptr<testsupport::TWireClient>> pms, http;
    for (size_t i = 0; i < c.PmsWaiters; ++i) {
        pms.push_back(std::make_unique<testsupport::TWireClient>(PmsPort, "127.0.0.2"));
        pms.back()->SendRequest("<Request type=\"IssueHand\"/>");
    }
    for (size_t i = 0; i < c.HttpWaiters; ++i) {
        http.push_back(std::make_unique<testsupport::TWireClient>(HttpPort));
        SendOperation(*http.back(), "issue");
    }
    // All requests must be waiting before the stop, two in the first case and three in the second.
    AwaitInDayLog(WaitingEntry, c.PmsWaiters + c.HttpWaiters);

    const auto stopBegun = std::chrono::steady_clock::now();
    Program->Signal(SIGTERM);
    // The guest puts the tag down while the program stops.
    ASSERT_TRUE(testsupport::WaitUntilFileHolds(Dir.File("program.txt"), StopLine));
    PlaceTag(TagId);
    EXPECT_EQ(Program->WaitForExit(), 0) << testsupport::ReadFile(Dir.File("errors.txt"));
    // Far below the 60 seconds of the waits, so they must have been broken off and not run out.
    EXPECT_LT(std::chrono::steady_clock::now() - stopBegun, std::chrono::seconds(2));

    for (const auto& client : pms)
        EXPECT_EQ(client->ReadToEnd(), "") << "the PMS connection closes quietly";
    for (const auto& client : http) {
        const testsupport::THttpAnswer answer = testsupport::ParseHttpAnswer(client->ReadToEnd());
        EXPECT_EQ(answer.Status, 503) << answer.Raw;
        EXPECT_EQ(json::parse(answer.Body), json({{"error", "stopping"}}));
    }
    EXPECT_EQ(Reader().Tag()->issueMode, 0) << "nothing issued";
    // Every waiter leaves its own entry, whichever port it came through.
    EXPECT_EQ(Occurrences(DayLog(), "原因:stopping"), c.PmsWaiters + c.HttpWaiters) << DayLog();
}

INSTANTIATE_TEST_SUITE_P(Table, WaitStopProcessTest, testing::ValuesIn(StopCases),
                         testsupport::NamedBy([](const TStopCase& c) { return std::string(c.Name); }));

}  // namespace
