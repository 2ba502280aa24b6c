#include "common/LocalTimeUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/Environment.h"

namespace {

using namespace std::chrono;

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
        const testsupport::TScopedVariable zone("TZ", c.Zone);
        tzset();
        const system_clock::time_point issued{seconds(std::stoll(c.Moment))};
        const std::string text = LocalTimeText(issued);
        EXPECT_EQ(SecondsSinceLocalTime(text, issued), 0);
        EXPECT_EQ(SecondsSinceLocalTime(text, issued + hours(50) + seconds(7)), 180007);
        EXPECT_EQ(SecondsSinceLocalTime(text, issued - seconds(5)), -5);
    }
    tzset();
}

TEST(SecondsSinceLocalTime, GivesNothingForATextThatIsNoLocalTime)
{
    const system_clock::time_point now = system_clock::now();
    for (const char* text : {"", "not a time", "2024-03-01", "2024-03-01 10:00", "2024/03/01 10:00:00"})
        EXPECT_EQ(SecondsSinceLocalTime(text, now), std::nullopt) << text;
}

}  // namespace
