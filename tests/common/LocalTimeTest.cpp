// Local calendar time of a moment and back, in fixed zones: past 2038, before 1970, across summer time; the
// age of a local time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/LocalTimeUnit.h"
#include "tests/support/TimeZone.h"

namespace {

using namespace std::chrono;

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

// The age of a time as LocalTimeText writes it, in a zone with a summer time and in one without.
TEST(SecondsSinceLocalTime, ReadsWhatLocalTimeTextWritesInEveryZone)
{
    const struct {
        const char* Zone;
        const char* Moment;  // a UTC moment, as seconds since 1970
    } cases[] = {
        {"UTC0", "1709287200"},
        {"CST-8", "1709287200"},
        // Central Europe three days and one day before its summer time began in 2024: the 50 hours of the
        // second cross the change.
        {"CET-1CEST,M3.5.0,M10.5.0/3", "1711616400"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "1711789200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Zone) + " " + c.Moment);
        const testsupport::TTimeZone zone(c.Zone);
        const system_clock::time_point issued{seconds(std::stoll(c.Moment))};
        const std::string text = LocalTimeText(issued);
        EXPECT_EQ(SecondsSinceLocalTime(text, issued), 0);
        EXPECT_EQ(SecondsSinceLocalTime(text, issued + hours(50) + seconds(7)), 180007);
        EXPECT_EQ(SecondsSinceLocalTime(text, issued - seconds(5)), -5);
    }
}

TEST(SecondsSinceLocalTime, GivesNothingForATextThatIsNoLocalTime)
{
    const system_clock::time_point now = system_clock::now();
    for (const char* text : {"", "not a time", "2024-03-01", "2024-03-01 10:00", "2024/03/01 10:00:00"})
        EXPECT_EQ(SecondsSinceLocalTime(text, now), std::nullopt) << text;
}

}  // namespace
