/*
 * Checks that SIGINT and SIGTERM, sent to the test process itself while a TStopRequests exists,
 * arrive as stop requests instead of ending the process, either by ending Wait or by making a
 * descriptor readable. Each test runs once per signal. The mask guard is built before the
 * TStopRequests, so it is destroyed after it and has the last word on the mask.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <thread>

#include "host/StopRequestUnit.h"

namespace {

// Puts the test process's signal mask back, so that later children do not inherit the hold.
class TSignalMaskGuard {
public:
    TSignalMaskGuard() { pthread_sigmask(SIG_SETMASK, nullptr, &FSaved); }
    ~TSignalMaskGuard() { pthread_sigmask(SIG_SETMASK, &FSaved, nullptr); }

private:
    sigset_t FSaved{};
};

class StopRequestTest : public testing::TestWithParam<int> {};

TEST_P(StopRequestTest, SignalSentFromAThreadStartedLaterEndsTheWait)
{
    const TSignalMaskGuard mask;
    TStopRequests stopRequests;
    // Unheld in that thread, the signal would end the test process.
    std::thread([] { ::kill(::getpid(), GetParam()); }).join();
    stopRequests.Wait();
}

TEST_P(StopRequestTest, DescriptorTurnsReadableOnlyWhenAStopIsRequested)
{
    const TSignalMaskGuard mask;
    TStopRequests stopRequests;
    pollfd descriptor{static_cast<int>(stopRequests.ReadableDescriptor()), POLLIN, 0};
    ASSERT_GE(descriptor.fd, 0);
    EXPECT_EQ(::poll(&descriptor, 1, 0), 0) << "readable before any request";
    ::kill(::getpid(), GetParam());
    ASSERT_EQ(::poll(&descriptor, 1, 0), 1);
    signalfd_siginfo received{};
    // The read takes the signal out of the pending set, so it cannot be delivered when the guard
    // restores the mask.
    ASSERT_EQ(::read(descriptor.fd, &received, sizeof received), static_cast<ssize_t>(sizeof received));
    EXPECT_EQ(static_cast<int>(received.ssi_signo), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, StopRequestTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) { return info.param == SIGINT ? "Int" : "Term"; });

}  // namespace
