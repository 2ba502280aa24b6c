// The process figures behind the process_* metrics, read for this test process itself.
#include "endpoint/ProcessMetricsUnit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

TEST(ProcessMetricsTest, FiguresAreThoseOfThisProcess)
{
    const std::optional<TProcessFigures> before = ReadProcessFigures();
    ASSERT_TRUE(before);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Started before now and within the hour: boot time and clock ticks read right.
    EXPECT_LT(before->StartTimeSeconds, now + 1);
    EXPECT_GT(before->StartTimeSeconds, now - 3600);
    EXPECT_GE(before->CpuSeconds, 0);
    EXPECT_GT(before->ResidentBytes, 1u << 20);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(before->MaxFds, limit.rlim_cur);

    FILE* opened = std::fopen("/proc/self/stat", "r");
    ASSERT_NE(opened, nullptr);
    const std::optional<TProcessFigures> after = ReadProcessFigures();
    std::fclose(opened);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->OpenFds, before->OpenFds + 1);
}

}  // namespace
