// The repeat layer on its own, with a producer standing in for the operation: its bound, its file read back at
// a start, and who may end a first that others wait for.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "hand/HandRepeatUnit.h"
#include "tests/support/FileText.h"
#include "tests/support/Eventually.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using testsupport::Eventually;

// Without an argument RequesterGone is an empty function, so the layer has to cope with a request
// that has no such check.
THandRequest Issue(std::function<bool()> requesterGone = {})
{
    THandRequest request;
    request.Operation = THandOperationKind::Issue;
    request.RequesterGone = std::move(requesterGone);
    return request;
}

class HandRepeatTest : public testing::Test {
protected:
    // A producer that counts its runs and answers with the run's number.
    TAnswerProducer Counting()
    {
        // The number in the answer tells which run produced it: a repeated answer keeps its old
        // number, while a new run raises it. The counter belongs to the fixture, so it goes on
        // across several layers.
        return [this](const THandRequest&) -> std::optional<TAnsweredOperation> {
            const int run = ++Runs;
            return TAnsweredOperation{{true, "0A1B2C3D", THandReason::Ok, 0}, {0, "answer " + std::to_string(run)}};
        };
    }

    // Each call opens a new layer on the same file, which stands for a restart of the program.
    // Answers are kept for 60 seconds by a clock that runs ahead by Later, so a test can let the
    // window pass without sleeping.
    std::unique_ptr<THandRepeat> Layer(size_t maxAnswers = THandRepeat::DefaultMaxAnswers)
    {
        return std::make_unique<THandRepeat>(FileName, std::chrono::seconds(60), maxAnswers,
                                             [this] { return std::chrono::system_clock::now() + Later; });
    }

    testsupport::TProcessWideValues SavedGlobals;  // first: restores what the test set, however it ends
    testsupport::TTempDir Dir;
    const std::string FileName = THandRepeat::FileFor(Dir.Dir());
    std::chrono::system_clock::duration Later{};
    // Atomic because the producer may run on the threads started by std::async.
    std::atomic<int> Runs{0};
};

TEST_F(HandRepeatTest, AtTheBoundTheOldestAnswerGoesAndIsCounted)
{
    const auto layer = Layer(2);
    // With room for two, C pushes out A, so B and C are kept and one is counted as dropped.
    for (const char* key : {"A", "B", "C"})
        layer->Answer(TRepeatChannel::Pms, key, Issue(), Counting());
    EXPECT_EQ(layer->Kept(), 2u);
    EXPECT_EQ(layer->Dropped(), 1u);
    // C is answered from the store without a run, so the request for A below is run 4, not 5.
    // Storing A again then pushes out B, the second drop.
    EXPECT_EQ(layer->Answer(TRepeatChannel::Pms, "C", Issue(), Counting()).Answer.Bytes, "answer 3");
    const TRepeatResult again = layer->Answer(TRepeatChannel::Pms, "A", Issue(), Counting());
    EXPECT_EQ(again.Verdict, TRepeatVerdict::First);
    EXPECT_EQ(again.Answer.Bytes, "answer 4");
    EXPECT_EQ(layer->Dropped(), 2u);
}

// Seven calls make seven runs: two with no key, K on each channel, one at the longest length and
// two beyond it. Only K twice and the longest key are kept, so Kept is 3.
TEST_F(HandRepeatTest, NoKeyALongKeyAndTheOtherChannelAreCarriedOutAnew)
{
    const auto layer = Layer();
    layer->Answer(TRepeatChannel::Pms, "", Issue(), Counting());
    layer->Answer(TRepeatChannel::Pms, "", Issue(), Counting());
    layer->Answer(TRepeatChannel::Pms, "K", Issue(), Counting());
    layer->Answer(TRepeatChannel::Http, "K", Issue(), Counting());
    const std::string longest(MaxRepeatKeyBytes, 'k');
    layer->Answer(TRepeatChannel::Pms, longest, Issue(), Counting());
    layer->Answer(TRepeatChannel::Pms, longest + "k", Issue(), Counting());
    layer->Answer(TRepeatChannel::Pms, longest + "k", Issue(), Counting());
    EXPECT_EQ(Runs, 7);
    EXPECT_EQ(layer->Kept(), 3u);
}

TEST_F(HandRepeatTest, TheFileIsReadBackForTheWindowAndWrittenAnew)
{
    // The temporary layer is gone at the end of the statement, so the next one has only the file
    // to learn from.
    Layer()->Answer(TRepeatChannel::Pms, "A", Issue(), Counting());
    Layer()->Answer(TRepeatChannel::Http, "B", Issue(), Counting());
    {
        // A record a kill cut short.
        std::ofstream file(FileName, std::ios::app | std::ios::binary);
        // Each field is preceded by its length. The last one promises 13 bytes and has 2, so the
        // reader of the file has to notice the end and drop the record.
        file << "5:pms C9:IssueHand13:17";
    }
    const auto layer = Layer();
    EXPECT_EQ(layer->Kept(), 2u);
    const TRepeatResult repeated = layer->Answer(TRepeatChannel::Http, "B", Issue(), Counting());
    EXPECT_EQ(repeated.Verdict, TRepeatVerdict::Repeat);
    // The answer comes from run 2, made by an earlier layer, so its bytes survived in the file.
    EXPECT_EQ(repeated.Answer.Bytes, "answer 2");
    EXPECT_EQ(testsupport::ReadFile(FileName).find("5:pms C9"), std::string::npos) << "written anew at the start";
    // The cut record must not count as an answer for C, so the request is carried out.
    EXPECT_EQ(layer->Answer(TRepeatChannel::Pms, "C", Issue(), Counting()).Verdict, TRepeatVerdict::First);

    // 61 seconds is just past the window of 60. The next layer keeps nothing and leaves an empty
    // file behind.
    Later = std::chrono::seconds(61);
    EXPECT_EQ(Layer()->Kept(), 0u);
    EXPECT_EQ(testsupport::ReadFile(FileName), "");
}

// Something else put in the file's place is neither waited for nor followed: the layer starts and answers.
TEST_F(HandRepeatTest, AFifoOrALinkInTheFilesPlaceHoldsNothingUp)
{
    const std::string elsewhere = Dir.File("elsewhere");
    testsupport::WriteFile(elsewhere, "not ours");
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "symbolic link");
        std::filesystem::remove(FileName);
        // The older file is removed as well, so the second round starts without anything from the
        // first.
        std::filesystem::remove(FileName + ".old");
        // A plain open of a FIFO for reading blocks until a writer appears, which would hang the
        // start. The symbolic link would lead the layer to write into a file that is not its own.
        ASSERT_EQ(fifo ? ::mkfifo(FileName.c_str(), 0600) : ::symlink(elsewhere.c_str(), FileName.c_str()), 0);
        const auto layer = Layer();
        EXPECT_EQ(layer->Kept(), 0u);
        EXPECT_EQ(layer->Answer(TRepeatChannel::Pms, "A", Issue(), Counting()).Verdict, TRepeatVerdict::First);
        // The target of the link must be neither emptied nor appended to, even after an answer has
        // been kept.
        EXPECT_EQ(testsupport::ReadFile(elsewhere), "not ours");
    }
}

// A file at the bound becomes the older one: the newest answers are read back from the two.
TEST_F(HandRepeatTest, TheNewestAnswersOutliveTheFilesTurn)
{
    {
        // Five answers at a bound of 3 make the file turn over once it is full, so the newest ones
        // may be spread over the two files.
        const auto layer = Layer(3);
        for (const char* key : {"A", "B", "C", "D", "E"})
            layer->Answer(TRepeatChannel::Pms, key, Issue(), Counting());
    }
    EXPECT_TRUE(std::filesystem::exists(FileName + ".old"));
    const auto layer = Layer(3);
    // The start reads both files, keeps C, D and E, and writes them into one new file, so the
    // older one disappears.
    EXPECT_EQ(layer->Kept(), 3u);
    EXPECT_FALSE(std::filesystem::exists(FileName + ".old")) << "written anew at the start";
    for (const char* key : {"C", "D", "E"})
        EXPECT_EQ(layer->Answer(TRepeatChannel::Pms, key, Issue(), Counting()).Verdict, TRepeatVerdict::Repeat) << key;
    // B has to be asked for last: carrying it out stores it again, which at a bound of 3 would
    // push out C.
    EXPECT_EQ(layer->Answer(TRepeatChannel::Pms, "B", Issue(), Counting()).Verdict, TRepeatVerdict::First);
}

// The first's wait ends with its requester only once every repeat waiting for it has gone as well.
TEST_F(HandRepeatTest, TheFirstIsGivenUpOnlyWhenEveryWaiterIsGone)
{
    const auto layer = Layer();
    // The producer passes out the RequesterGone it was given. That is the layer's own check, which
    // takes the waiting repeats into account, and not the lambda the first request came with.
    std::promise<std::function<bool()>> composed;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The first requester counts as gone from the start, so only a waiting repeat can keep the
    // operation alive.
    std::atomic<bool> firstGone{true}, repeatGone{false};
    auto first = std::async(std::launch::async, [&] {
        return layer->Answer(TRepeatChannel::Pms, "R-7", Issue([&] { return firstGone.load(); }),
                             [&](const THandRequest& run) -> std::optional<TAnsweredOperation> {
                                 composed.set_value(run.RequesterGone);
                                 // Holds the first inside its operation while the repeat arrives
                                 // and leaves.
                                 released.wait();
                                 return TAnsweredOperation{{true, "0A1B2C3D", THandReason::Ok, 0}, {0, "first"}};
                             });
    });
    const std::function<bool()> gone = composed.get_future().get();
    EXPECT_TRUE(gone()) << "nobody else waits";
    auto repeat = std::async(std::launch::async, [&] {
        return layer->Answer(TRepeatChannel::Pms, "R-7", Issue([&] { return repeatGone.load(); }), Counting());
    });
    // The repeat must be registered as waiting before the next check, or gone() could still see
    // the first alone.
    ASSERT_TRUE(Eventually([&] { return layer->Waiting() == 1; }));
    EXPECT_FALSE(gone()) << "a repeat waits for the answer";
    repeatGone = true;
    // The check turns true again once the repeat's requester has gone too.
    EXPECT_TRUE(Eventually([&] { return gone(); }));
    release.set_value();
    EXPECT_EQ(first.get().Answer.Bytes, "first");
    // The producer ignored the check and answered, so the repeat still gets the first's answer.
    // Its own producer never ran, which is why Runs stays 0.
    EXPECT_EQ(repeat.get().Answer.Bytes, "first");
    EXPECT_EQ(Runs, 0);
}

// A first that answered nothing (its requester left) leaves nothing to repeat: a waiting repeat carries the
// request out itself.
TEST_F(HandRepeatTest, AFirstWithoutAnswerLeavesTheRequestToTheWaiter)
{
    const auto layer = Layer();
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    auto first = std::async(std::launch::async, [&] {
        return layer->Answer(TRepeatChannel::Pms, "R-7", Issue(),
                             [&](const THandRequest&) -> std::optional<TAnsweredOperation> {
                                 started.set_value();
                                 released.wait();
                                 // No value means that nothing was carried out, so there is no
                                 // answer to keep or to hand to the waiter.
                                 return std::nullopt;
                             });
    });
    // The second request may start only when the first is inside its producer; otherwise it could
    // become the first itself.
    started.get_future().wait();
    auto repeat =
        std::async(std::launch::async, [&] { return layer->Answer(TRepeatChannel::Pms, "R-7", Issue(), Counting()); });
    ASSERT_TRUE(Eventually([&] { return layer->Waiting() == 1; }));
    release.set_value();
    // The first gets empty bytes, which means there is nothing to send.
    EXPECT_EQ(first.get().Answer.Bytes, "");
    const TRepeatResult carried = repeat.get();
    // The waiter takes over as a First and runs its own producer, whose answer is the only one
    // kept.
    EXPECT_EQ(carried.Verdict, TRepeatVerdict::First);
    EXPECT_EQ(carried.Answer.Bytes, "answer 1");
    EXPECT_EQ(layer->Kept(), 1u);
}

}  // namespace
