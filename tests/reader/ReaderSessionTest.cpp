// Sessions with the virtual reader over its socket: timeouts, a reader that goes away, concurrent callers.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "reader/include/kx720reader.h"
#include "reader/src/ReaderCore.h"
#include "tests/reader/ReaderCoreFixture.h"

namespace kx720 {
namespace {

// Runs the reader library against the virtual reader, partly through its exports and partly
// through the core calls beneath them, where a test needs to act between opening and exchanging.
// Replies are withheld, the reader is stopped and restarted, or two threads call at once, and the
// return codes, the reply buffer and the reader's command trace are compared. The base fixture
// puts the shipped settings back, so a test may shorten the reply timeout and leave it so.
class ReaderSessionTest : public ReaderCoreFixture {};

TEST_F(ReaderSessionTest, LateReplyIsTakenByTheNextReadWhileNothingMoreIsSent)
{
    ExportGuard guard;
    ASSERT_TRUE(OpenDevice());
    // The command still reaches the reader; only its reply is held back until SendHeldReplies.
    Reader().SetWithheld(true);
    // Set after OpenDevice, so that opening does not run under the short wait.
    SetReplyTimeoutMs(ShortReplyTimeoutMs);
    SetCommand(cmdSound, {0});
    Exchange();
    EXPECT_EQ(EchoFirst(cmdSound), KX720_RC_NO_REPLY);
    // The reply buffer is all zero after a timeout, so nothing left from an earlier exchange can
    // pass for an answer.
    EXPECT_TRUE(std::all_of(ReplyReport(), ReplyReport() + ReportSize, [](uint8_t b) { return b == 0; }));

    Reader().SendHeldReplies();  // the reply comes after its wait has ended
    SetCommand(cmdReadVersion, {0});
    // This exchange sends nothing but still reads, and so picks up the waiting reply. Its echo is
    // cmdSound, not cmdReadVersion, so EchoFirst reports no reply instead of accepting it.
    Exchange();
    EXPECT_EQ(ReplyReport()[1], cmdSound) << "the first command's late reply";
    EXPECT_EQ(EchoFirst(cmdReadVersion), KX720_RC_NO_REPLY);
    EXPECT_EQ(CommandCodes(), std::vector<uint8_t>{cmdSound}) << "the write side closed with the timeout";
}

TEST_F(ReaderSessionTest, ReaderThatGoesAwayAndComesBack)
{
    PlaceTag({0x0A, 0x1B, 0x2C, 0x3D});
    // OpenReader answers 1 for success and 0 for failure, unlike the exports that return KX720_RC
    // codes.
    ASSERT_EQ(OpenReader(1), 1);
    StopReader();
    uint8_t card[4] = {};
    EXPECT_EQ(ReadRFID(card), KX720_RC_NO_READER);
    EXPECT_EQ(OpenReader(1), 0);

    RestartReader();
    // A restarted reader has no tag on it. No OpenReader follows either: ReadRFID has to find the
    // new reader by itself.
    PlaceTag({0x0A, 0x1B, 0x2C, 0x3D});
    EXPECT_EQ(ReadRFID(card), KX720_RC_OK);
    EXPECT_EQ(std::vector<uint8_t>(card, card + 4), (std::vector<uint8_t>{0x3D, 0x2C, 0x1B, 0x0A}));
}

TEST_F(ReaderSessionTest, ReaderGoingAwayMidCallGivesNoReply)
{
    ExportGuard guard;
    ASSERT_TRUE(OpenDevice());
    // The reader goes after the device was opened, so the exchange itself meets the loss and the
    // code is KX720_RC_NO_REPLY. In the test above the call began after the loss and gave
    // KX720_RC_NO_READER.
    StopReader();
    SetCommand(cmdSound, {0});
    Exchange();
    EXPECT_EQ(EchoFirst(cmdSound), KX720_RC_NO_REPLY);
    EXPECT_TRUE(std::all_of(ReplyReport(), ReplyReport() + ReportSize, [](uint8_t b) { return b == 0; }));
}

TEST_F(ReaderSessionTest, TwoThreadsCallingExportsNeverInterleaveTheirExchanges)
{
    PlaceTag({0x11, 0x22, 0x33, 0x44});
    constexpr int CallsPerThread = 40;
    // Each thread fills vectors of its own, and they are compared only after both joins, so they
    // need no lock.
    auto readCards = [](std::vector<int32_t>& results, std::vector<std::vector<uint8_t>>& cards) {
        for (int i = 0; i < CallsPerThread; ++i) {
            uint8_t card[4] = {};
            results.push_back(ReadRFID(card));
            cards.emplace_back(card, card + 4);
        }
    };
    auto readBlocks = [](std::vector<int32_t>& results, std::vector<std::vector<uint8_t>>& blocks) {
        for (int i = 0; i < CallsPerThread; ++i) {
            uint8_t block[4] = {0xB1, 0xB2, 0xB3, 0xB4};
            results.push_back(WriteBLK(9, block));
            // Closing after every write makes the other thread's calls meet a reader that was
            // closed in between.
            results.push_back(CloseReader());
            blocks.emplace_back(block, block + 4);
        }
    };
    std::vector<int32_t> cardResults, blockResults;
    std::vector<std::vector<uint8_t>> cards, blocks;
    ASSERT_EQ(LoginCard(), KX720_RC_OK);  // block commands need the reader logged in
    CloseReader();
    // Drops the setup's own login from the trace, as the check at the end expects a tag read right
    // after each login.
    Reader().ClearTrace();
    std::thread first([&] { readCards(cardResults, cards); });
    std::thread second([&] { readBlocks(blockResults, blocks); });
    first.join();
    second.join();

    for (int32_t result : cardResults)
        EXPECT_EQ(result, KX720_RC_OK);
    for (int32_t result : blockResults)
        EXPECT_EQ(result, KX720_RC_OK);
    for (const auto& card : cards)
        EXPECT_EQ(card, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    // WriteBLK must leave the caller's buffer as it was.
    for (const auto& block : blocks)
        EXPECT_EQ(block, (std::vector<uint8_t>{0xB1, 0xB2, 0xB3, 0xB4}));
    // Every login is directly followed by its tag read.
    const std::vector<uint8_t> codes = CommandCodes();
    // ReadRFID sends a login and then the tag read. A write from the other thread between the two
    // would put its code at i + 1 and fail here.
    for (size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == cmdLogin) {
            // A login that ends the trace has no successor to look at.
            ASSERT_LT(i + 1, codes.size());
            EXPECT_EQ(codes[i + 1], cmdReadTagId) << "at " << i;
        }
}

}  // namespace
}  // namespace kx720
