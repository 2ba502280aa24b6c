// The fair order of the reader: turns by peer in a round, first come first served within a peer, a limit
// of waiting requests per peer, and giving up a waiting request. Arrivals are ordered by waiting until the
// turn counts each waiter, never by time.
#include "interface/ReaderTurnUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Hang guard only: the waits below end as soon as the counted state is reached.
constexpr auto HangGuard = std::chrono::seconds(20);

class ReaderTurnTest : public testing::Test {
protected:
    ~ReaderTurnTest() override
    {
        for (std::thread& thread : FThreads)
            thread.join();
    }

    // A request named name from peer (the name's first letter) that takes the turn and records its name, or
    // "<name> refused" when it may not wait; returns once it waits (or was refused).
    TRequestContext& Arrive(const std::string& name, std::size_t maxWaiting = 0,
                            std::shared_future<void> holdUntil = {}, bool priority = false)
    {
        const std::size_t waitingBefore = Turn.Waiting();
        const std::size_t recordedBefore = Recorded().size();
        FContexts.push_back(std::make_unique<TRequestContext>(name.substr(0, 1), maxWaiting, priority));
        TRequestContext& context = *FContexts.back();
        FThreads.emplace_back([this, &context, name, holdUntil] {
            const TRequestContext::TScope scope(context);
            try {
                const std::lock_guard hold(Turn);
                Record(name);
                if (holdUntil.valid())
                    holdUntil.wait();
            } catch (const TReaderTurnRefused&) {
                Record(name + " refused");
            }
        });
        Await([&] { return Turn.Waiting() > waitingBefore || Recorded().size() > recordedBefore; });
        return context;
    }

    template <typename TCondition>
    void Await(TCondition condition)
    {
        const auto end = std::chrono::steady_clock::now() + HangGuard;
        while (!condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(condition());
    }

    Names Recorded()
    {
        std::lock_guard guard(FLock);
        return FOrder;
    }

    // Waits for every request thread to end; what they recorded.
    Names Finished()
    {
        for (std::thread& thread : FThreads)
            thread.join();
        FThreads.clear();
        return Recorded();
    }

    TReaderTurn Turn;

private:
    void Record(const std::string& name)
    {
        std::lock_guard guard(FLock);
        FOrder.push_back(name);
    }

    std::mutex FLock;
    Names FOrder;
    std::vector<std::unique_ptr<TRequestContext>> FContexts;
    std::vector<std::thread> FThreads;
};

TEST_F(ReaderTurnTest, WaitersAreServedInTurnByPeerAndInOrderWithinAPeer)
{
    Turn.lock();  // the window's operation, outside any request
    for (const char* name : {"A1", "A2", "A3", "B1", "C1", "B2"})
        Arrive(name);
    Turn.unlock();
    EXPECT_EQ(Finished(), (Names{"A1", "B1", "C1", "A2", "B2", "A3"}));
    EXPECT_EQ(Turn.TurnsGiven(), 7u);
    EXPECT_EQ(Turn.Waiting(), 0u);
}

TEST_F(ReaderTurnTest, PriorityPeersAreServedBeforeTheOthersAndInTurnAmongThemselves)
{
    const auto priority = [this](const std::string& name) -> TRequestContext& { return Arrive(name, 0, {}, true); };
    Turn.lock();
    Arrive("A1");
    Arrive("A2");
    Arrive("B1");
    priority("P1");
    priority("P2");
    TRequestContext& givenUp = priority("R1");
    priority("Q1");
    Arrive("C1");
    EXPECT_TRUE(Turn.GiveUp(givenUp));
    Await([this] { return Recorded() == Names{"R1 refused"}; });
    Turn.unlock();
    EXPECT_EQ(Finished(), (Names{"R1 refused", "P1", "Q1", "P2", "A1", "B1", "C1", "A2"}));
    EXPECT_EQ(Turn.Waiting(), 0u);
}

TEST_F(ReaderTurnTest, PriorityRequestArrivingWhileOthersWaitHasTheNextTurn)
{
    std::promise<void> releaseHolder;
    Arrive("A1", 0, releaseHolder.get_future().share());
    Await([this] { return Recorded() == Names{"A1"}; });
    Arrive("A2");
    Arrive("B1");
    Arrive("P1", 0, {}, true);
    releaseHolder.set_value();
    EXPECT_EQ(Finished(), (Names{"A1", "P1", "A2", "B1"}));
}

TEST_F(ReaderTurnTest, PeerThatStartsWaitingJoinsAtTheEndOfTheRound)
{
    std::promise<void> releaseFirst;
    Turn.lock();
    Arrive("A1", 0, releaseFirst.get_future().share());
    Arrive("A2");
    Arrive("A3");
    Turn.unlock();
    Await([this] { return Recorded() == Names{"A1"}; });
    // While A1 holds the reader, B1 waits behind one more turn of A only, however many A has queued.
    Arrive("B1");
    releaseFirst.set_value();
    EXPECT_EQ(Finished(), (Names{"A1", "A2", "B1", "A3"}));
}

TEST_F(ReaderTurnTest, PeerMayHaveOnlyItsLimitOfRequestsWaiting)
{
    Turn.lock();
    Arrive("A1", 2);
    Arrive("A2", 2);
    Arrive("A3", 2);
    Arrive("B1", 2);
    EXPECT_EQ(Recorded(), Names{"A3 refused"});
    Turn.unlock();
    EXPECT_EQ(Finished(), (Names{"A3 refused", "A1", "B1", "A2"}));
}

TEST_F(ReaderTurnTest, WaitingRequestCanBeGivenUpButNotTheHolder)
{
    std::promise<void> releaseHolder;
    TRequestContext& holder = Arrive("A1", 0, releaseHolder.get_future().share());
    Await([this] { return Recorded() == Names{"A1"}; });
    TRequestContext& waiting = Arrive("B1");
    Arrive("B2");
    EXPECT_EQ(waiting.WaitingIn(), &Turn);
    EXPECT_FALSE(Turn.GiveUp(holder));
    EXPECT_TRUE(Turn.GiveUp(waiting));
    EXPECT_FALSE(Turn.GiveUp(waiting));
    EXPECT_EQ(waiting.WaitingIn(), nullptr);
    // The given-up request leaves before the holder lets go, so B2's turn cannot come first.
    Await([this] { return Recorded() == Names{"A1", "B1 refused"}; });
    releaseHolder.set_value();
    EXPECT_EQ(Finished(), (Names{"A1", "B1 refused", "B2"}));
}

}  // namespace
