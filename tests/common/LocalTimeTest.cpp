// Local calendar time of a moment and back, in fixed zones: past 2038, before 1970, across summer time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/LocalTimeUnit.h"
#include "tests/support/TimeZone.h"

namespace {

constexpr const char* Utc = "UTC0";
constexpr const char* Central = "CET-1CEST,M3.5.0,M10.5.0/3";

std::string Text(const std::tm& local)
{
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

TEST(LocalTimeTest, AMomentReadsAsTheZonesCalendarTimeFarBeyond32BitSeconds)
{
    struct TCase {
        const char* Zone;
        int64_t Seconds;
        std::string Local;
    };
    const std::vector<TCase> cases = {
        {Utc, 0, "1970-01-01 00:00:00"},
        {Utc, -1, "1969-12-31 23:59:59"},
        {Utc, 4102444800, "2100-01-01 00:00:00"},
        {Central, 1782907200, "2026-07-01 14:00:00"},  // summer time
        {Central, 1798759800, "2027-01-01 00:30:00"},  // winter time, the next local year
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(std::string(test.Zone) + " " + std::to_string(test.Seconds));
        const testsupport::TTimeZone zone(test.Zone);
        EXPECT_EQ(Text(LocalTimeOf(test.Seconds)), test.Local);
        EXPECT_EQ(SecondsOfLocalTime(LocalTimeOf(test.Seconds)), test.Seconds);
        EXPECT_EQ(LocalTimeText(std::chrono::system_clock::time_point(std::chrono::seconds(test.Seconds))), test.Local);
    }
}

TEST(LocalTimeTest, FieldsOutOfRangeCarryOverAndSummerTimeIsFoundOut)
{
    struct TCase {
        const char* Zone;
        std::tm Local;
        int64_t Seconds;
    };
    std::tm february32{};
    february32.tm_year = 2026 - 1900;
    february32.tm_mon = 0;
    february32.tm_mday = 32;
    february32.tm_min = 1;
    // The day after the change to summer time, given with winter time's flag.
    std::tm afterChange{};
    afterChange.tm_year = 2026 - 1900;
    afterChange.tm_mon = 2;
    afterChange.tm_mday = 29 + 1;
    afterChange.tm_min = 1;
    afterChange.tm_isdst = 0;
    const std::vector<TCase> cases = {
        {Utc, february32, 1769904060},
        {Central, afterChange, 1774821660},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(std::string(test.Zone) + " " + Text(test.Local));
        const testsupport::TTimeZone zone(test.Zone);
        EXPECT_EQ(SecondsOfLocalTime(test.Local), test.Seconds);
    }
}

}  // namespace
