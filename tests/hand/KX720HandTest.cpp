// TKX720Hand against the reader library and an in-process virtual reader: results, log entries and
// the order of commands on the reader.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admin/LogFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "hand/KX720HandUnit.h"
#include "reader/include/kx720reader.h"
#include "tests/support/FileConditions.h"
#include "tests/support/FileText.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/ReaderFixture.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::OpenDescriptorCount;
using testsupport::ReadLogEntries;

// The tag identity as the reader reports it; ReadRFID hands it over reversed, as card number 0A1B2C3D.
constexpr std::array<uint8_t, 4> TagId{0x3D, 0x2C, 0x1B, 0x0A};
constexpr const char* CardNumber = "0A1B2C3D";
// ReadRFID's status when no tag lies on the reader: 2 + the reader's "no tag" status.
constexpr int32_t NoTagStatus = 2 + kx720::StatusNoTag;

// Passed to AnswerNextWithStatus to make one chosen step of an issue fail while the others go
// through.
constexpr uint8_t CmdIssue = 0x91, CmdReadTagId = 0x64;

// The device logs through the global LogFile, which SetUp points at a log in the test's own
// directory. Tests can therefore compare the complete list of entries, which also catches an extra
// one.
class KX720HandTest : public kx720::ReaderFixture {
protected:
    void SetUp() override
    {
        ReaderFixture::SetUp();
        FSysOption = std::make_unique<TSysOption>(FDir.File("Option.ini"));
        FLogFile = std::make_unique<TLogFile>(FDir.File("test.LOG"), *FSysOption);
        LogFile = FLogFile.get();
    }

    std::vector<std::string> LogEntries() const { return ReadLogEntries(FDir.File("test.LOG")); }

    // Commands codes a direct library call sends, to compare a device operation's trace with.
    std::vector<uint8_t> CodesOf(int32_t (*call)(uint8_t*))
    {
        // Cleared before the call so that only its own commands are returned, and again afterwards
        // so that the test starts with an empty trace. The call's status is ignored, so this also
        // records a call that fails.
        Reader().ClearTrace();
        std::array<uint8_t, 4> buffer{};
        call(buffer.data());
        std::vector<uint8_t> codes = CommandCodes();
        Reader().ClearTrace();
        return codes;
    }

    // Takes first by value and appends to that copy, so a baseline can be used again: {1, 2} and
    // {3} give {1, 2, 3}.
    static std::vector<uint8_t> Joined(std::vector<uint8_t> first, const std::vector<uint8_t>& second)
    {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }

    testsupport::TProcessWideValues FSavedGlobals;  // first: restores the log file however the test ends
    testsupport::TTempDir FDir;
    std::unique_ptr<TSysOption> FSysOption;
    std::unique_ptr<TLogFile> FLogFile;
    TKX720Hand FHand;
};

// The byte order stays as it is here, since the reversal of the tag identity happens earlier, in
// ReadRFID. Leading zeros are kept: 0x01 becomes "01".
TEST(KX720HandNumberTest, EachByteBecomesTwoUpperCaseDigitsInBufferOrder)
{
    const struct {
        std::array<uint8_t, 4> CardId;
        const char* Text;
    } cases[] = {
        {{0x00, 0x01, 0xAB, 0xFF}, "0001ABFF"},
        {{0x0A, 0x1B, 0x2C, 0x3D}, "0A1B2C3D"},
        {{0x00, 0x00, 0x00, 0x00}, "00000000"},
        {{0xF0, 0x0F, 0x9A, 0xA9}, "F00F9AA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TKX720Hand::HandNumberText(c.CardId), c.Text);
}

TEST_F(KX720HandTest, OpenPortFindsTheReaderAndLogsIt)
{
    EXPECT_TRUE(FHand.OpenPort());
    EXPECT_EQ(LogEntries(), std::vector<std::string>{"端口打开成功"});
}

TEST_F(KX720HandTest, OpenPortWithoutReaderLogsOnceAndALaterReadSucceedsOnceItIsPluggedIn)
{
    kx720::VirtualReaderOptions otherDevice;
    // With another product id the virtual reader is present but isn't taken for a KX720.
    otherDevice.productId = 0x1234;
    RestartReader(otherDevice);
    EXPECT_FALSE(FHand.OpenPort());

    RestartReader({});
    PlaceTag(TagId);
    std::string handNo;
    // There is no second OpenPort: the read reaches the reader by itself, and the log shows no
    // entry for an opened port.
    EXPECT_TRUE(FHand.ReadHand(handNo));
    EXPECT_EQ(handNo, CardNumber);
    EXPECT_EQ(LogEntries(),
              (std::vector<std::string>{"USB接口未找到KX720读卡器!", std::string("读手牌成功,卡号为:") + CardNumber}));
}

TEST_F(KX720HandTest, ClosePortAfterAFailedOpenPortLeavesTheReaderAlone)
{
    kx720::VirtualReaderOptions otherDevice;
    otherDevice.productId = 0x1234;
    RestartReader(otherDevice);
    ASSERT_FALSE(FHand.OpenPort());
    RestartReader({});
    // Someone else holds the reader open now; a CloseReader would drop that connection at once.
    ASSERT_NE(OpenReader(1), 0);
    // The number of open descriptors reveals whether ClosePort closed a connection it didn't open.
    const std::size_t openBefore = OpenDescriptorCount();
    // Having nothing to close still counts as success.
    EXPECT_TRUE(FHand.ClosePort());
    EXPECT_EQ(OpenDescriptorCount(), openBefore);
}

TEST_F(KX720HandTest, ClosePortAfterASuccessfulOpenPortReleasesTheReader)
{
    ASSERT_TRUE(FHand.OpenPort());
    const std::size_t openBefore = OpenDescriptorCount();
    EXPECT_TRUE(FHand.ClosePort());
    // Only a drop is required, so the test doesn't depend on how many descriptors a connection
    // takes.
    EXPECT_LT(OpenDescriptorCount(), openBefore);
}

TEST_F(KX720HandTest, ReadHandReturnsTheCardNumberAndLogsIt)
{
    PlaceTag(TagId);
    // A value left from before shows that the call overwrites the string and doesn't append to it.
    std::string handNo = "stale";
    EXPECT_TRUE(FHand.ReadHand(handNo));
    EXPECT_EQ(handNo, CardNumber);
    EXPECT_EQ(LogEntries(), std::vector<std::string>{std::string("读手牌成功,卡号为:") + CardNumber});
}

TEST_F(KX720HandTest, FailedCardCallsReturnAnEmptyNumberAndLogTheLibraryStatus)
{
    const struct {
        const char* Name;
        // A member pointer lets one loop run both operations. IssueHand has tests of its own,
        // because what it returns depends on the step that failed.
        bool (TKX720Hand::*Operation)(std::string&);
        const char* FailureText;
    } cases[] = {
        {"ReadHand", &TKX720Hand::ReadHand, "读手牌失败"},
        {"EraseHand", &TKX720Hand::EraseHand, "销手牌失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh log on a fresh file: a log looks its file up by name only once a second.
        std::filesystem::remove(FDir.File("test.LOG"));
        FLogFile = std::make_unique<TLogFile>(FDir.File("test.LOG"), *FSysOption);
        // The assignment above destroyed the previous log, so the global must point to the new one
        // before the device logs again.
        LogFile = FLogFile.get();
        std::string handNo = "stale";
        EXPECT_FALSE((FHand.*c.Operation)(handNo));
        EXPECT_EQ(handNo, "");
        // The status follows the text directly, with no separator.
        EXPECT_EQ(LogEntries(), std::vector<std::string>{c.FailureText + std::to_string(NoTagStatus)});
    }
}

TEST_F(KX720HandTest, EraseHandClearsTheCardAndLogsItsNumber)
{
    kx720::VirtualTag tag;
    tag.tagId = TagId;
    tag.issueData = {0x11, 0x22, 0xFF, 0x33};
    // A mode other than 0 beforehand, so that the 0 checked below proves the erase.
    tag.issueMode = 2;
    Reader().PlaceTag(tag);
    std::string handNo;
    EXPECT_TRUE(FHand.EraseHand(handNo));
    EXPECT_EQ(handNo, CardNumber);
    EXPECT_EQ(Reader().Tag()->issueMode, 0);
    EXPECT_EQ(LogEntries(), std::vector<std::string>{std::string("销手牌成功,卡号为:") + CardNumber});
}

TEST_F(KX720HandTest, IssueHandPairsTheTagWithItsHandCodeAndReturnsTheCardNumber)
{
    kx720::VirtualTag tag;
    tag.tagId = TagId;
    tag.handData = {0x11, 0x22, 0xFF, 0x33};
    Reader().PlaceTag(tag);
    std::string handNo;
    EXPECT_TRUE(FHand.IssueHand(handNo));
    EXPECT_EQ(handNo, CardNumber);
    // Pairing shows on the tag itself: its issue data now equals its hand code.
    EXPECT_EQ(Reader().Tag()->issueData, tag.handData);
    EXPECT_EQ(LogEntries(), std::vector<std::string>{std::string("配对手牌码发手牌成功,卡号为:") + CardNumber});
}

TEST_F(KX720HandTest, IssueHandWhosePairingWriteFailsStillReturnsTheCardNumber)
{
    PlaceTag(TagId);
    // Only the pairing write fails; the hand code and the card number have been read by then. The
    // log shows 2 + 5, so the entry ends in 7.
    Reader().AnswerNextWithStatus(0x05, CmdIssue);
    std::string handNo;
    EXPECT_FALSE(FHand.IssueHand(handNo));
    // The number is filled in although the call failed, so a caller must go by the return value
    // and not by whether the string is empty.
    EXPECT_EQ(handNo, CardNumber);
    EXPECT_EQ(LogEntries(), std::vector<std::string>{"配对手牌码发手牌失败" + std::to_string(2 + 0x05)});
}

TEST_F(KX720HandTest, IssueHandWhoseCardReadFailsReturnsZerosAndLogsTheReadStatus)
{
    PlaceTag(TagId);
    // The hand code read still succeeds and the card read fails, which is logged as 2 + 6 = 8.
    Reader().AnswerNextWithStatus(0x06, CmdReadTagId);
    std::string handNo;
    EXPECT_FALSE(FHand.IssueHand(handNo));
    // Eight zeros are the text of four zero bytes. A failed hand code read, in the next test,
    // gives an empty string instead.
    EXPECT_EQ(handNo, "00000000");
    EXPECT_EQ(LogEntries(), std::vector<std::string>{"配对手牌码发手牌失败" + std::to_string(2 + 0x06)});
}

TEST_F(KX720HandTest, IssueHandWhoseHandCodeReadFailsMakesNoFurtherLibraryCall)
{
    // Recorded with no tag on the reader, as in the issue below, so both traces hold the same
    // failing read. Any card read or pairing write after it would make the issue's trace longer.
    const std::vector<uint8_t> handCodeRead = CodesOf(GetHandId);
    std::string handNo = "stale";
    EXPECT_FALSE(FHand.IssueHand(handNo));
    EXPECT_EQ(handNo, "");
    EXPECT_EQ(CommandCodes(), handCodeRead);
    EXPECT_EQ(LogEntries(), std::vector<std::string>{"配对读手牌码失败，无法继续发卡"});
}

TEST_F(KX720HandTest, TwoReadsFromTwoThreadsBothCompleteOneAfterTheOther)
{
    PlaceTag(TagId);
    const std::vector<uint8_t> oneRead = CodesOf(ReadRFID);
    // The delay stretches each read, which gives the two threads time to overlap.
    Reader().SetReplyDelayMs(2);
    std::string first, second;
    bool firstDone = false, secondDone = false;
    std::thread other([&] { secondDone = FHand.ReadHand(second); });
    firstDone = FHand.ReadHand(first);
    // Joined before secondDone and second are read, as the other thread writes them.
    other.join();
    EXPECT_TRUE(firstDone);
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(first, CardNumber);
    EXPECT_EQ(second, CardNumber);
    // Both reads send the same codes, so this holds whichever thread went first; mixed commands
    // would break the sequence.
    EXPECT_EQ(CommandCodes(), Joined(oneRead, oneRead));
}

TEST_F(KX720HandTest, AnIssueIsNeverInterleavedWithAReadFromAnotherThread)
{
    PlaceTag(TagId);
    const std::vector<uint8_t> oneRead = CodesOf(ReadRFID);
    std::string ignored;
    // A first issue on its own supplies the baseline. CodesOf has left the trace empty, so it
    // holds just this issue.
    ASSERT_TRUE(FHand.IssueHand(ignored));
    const std::vector<uint8_t> oneIssue = CommandCodes();
    Reader().ClearTrace();
    Reader().SetReplyDelayMs(2);

    // The read starts while the issue is already talking to the reader.
    std::string issued, read;
    std::thread issuer([&] { FHand.IssueHand(issued); });
    // Waits for the issue's first command, so that the read arrives in the middle of it.
    while (CommandCodes().empty())
        std::this_thread::yield();
    FHand.ReadHand(read);
    issuer.join();
    const std::vector<uint8_t> codes = CommandCodes();
    // Either order passes, but not a mixture: if an issue sent A B and a read sent R, then A B R
    // and R A B would pass and A R B would fail.
    EXPECT_TRUE(codes == Joined(oneIssue, oneRead) || codes == Joined(oneRead, oneIssue));
    EXPECT_EQ(issued, CardNumber);
    EXPECT_EQ(read, CardNumber);
}

}  // namespace
