/*
 * Checks the text rules behind a query of the register: which texts count as a day or a time, how
 * a hand number is brought into its stored form, and whether a row's time lies on or before a day.
 * No store is opened.
 */
#include "register/HandRegisterQueryUnit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

TEST(HandRegisterQueryTest, TimesAreDaysOfTheCalendarWithAnOptionalTimeOfDay)
{
    struct TCase {
        std::string Text;
        bool Day, Time;
    };
    // A bare date passes both checks, a date with a time of day passes as a time alone. 2024 is a
    // leap year and 2023 is not, so 29 February passes once and fails once.
    const std::vector<TCase> cases = {
        {"2024-02-29", true, true},
        {"2023-02-29", false, false},
        {"2024-04-31", false, false},
        {"2024-13-01", false, false},
        {"2024-00-10", false, false},
        {"2024-3-5", false, false},
        {"2024-03-05 ", false, false},
        {"2024/03/05", false, false},
        {"２０２４-03-05", false, false},
        {"2024-03-05 00:00:00", false, true},
        {"2024-03-05 23:59:59", false, true},
        {"2024-03-05 24:00:00", false, false},
        {"2024-03-05 12:60:00", false, false},
        {"2024-03-05T12:00:00", false, false},
        {"2024-02-30 12:00:00", false, false},
        {"", false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(IsRegisterDay(c.Text), c.Day);
        EXPECT_EQ(IsRegisterTime(c.Text), c.Time);
    }
}

TEST(HandRegisterQueryTest, HandNumbersAreEightHexadecimalDigitsStoredInUpperCase)
{
    // "0x1B2C3D" and "0A1B 2C3" are eight characters long, so it is the x and the blank that rule
    // them out, not the length.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"0a1b2c3d", "0A1B2C3D"},    {"0A1B2C3D", "0A1B2C3D"},    {"0A1B2C3", std::nullopt},
        {"0A1B2C3D4", std::nullopt}, {"0A1B2C3G", std::nullopt},  {"0x1B2C3D", std::nullopt},
        {"0A1B 2C3", std::nullopt},  {"０A1B2C3D", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RegisterHandNo(text), expected);
    }
}

TEST(HandRegisterQueryTest, ARowLiesOnOrBeforeADayByItsDate)
{
    // The time of day plays no part: one second before midnight is still that day, midnight itself
    // is the next.
    EXPECT_TRUE(OnOrBeforeDay("2024-03-05 23:59:59", "2024-03-05"));
    EXPECT_TRUE(OnOrBeforeDay("2024-03-04 10:00:00", "2024-03-05"));
    EXPECT_FALSE(OnOrBeforeDay("2024-03-06 00:00:00", "2024-03-05"));
}
