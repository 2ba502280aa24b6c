/*
 * Checks conversion between text and a double that counts days from 1899-12-30, with the time of
 * day as the fraction. Reading is strict about form and range, writing gives whole seconds, and
 * the minute functions shift a value either way. The later tests build their inputs with
 * DateTimeFromText, so a fault in reading shows up there too.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <time.h>

#include <cmath>

#include "doorlock/DateTimeUnit.h"
#include "tests/support/TimeZone.h"

namespace {

// One day has 86400000 milliseconds.
constexpr double OneMillisecond = 1.0 / 86400000;

struct TReadCase {
    const char* Text;
    double Expected;
};

TEST(DateTimeFromText, ReadsTheProcessFormat)
{
    // Before the epoch the fraction is still the time of day, added away from zero: 1899-12-29 is
    // day -1, and 06:00 is a quarter, which gives -1.25 and not -0.75.
    const TReadCase cases[] = {
        {"1899-12-30 00:00:00", 0},
        {"1900-01-01", 2},
        {"2008-05-12 14:00:00", 39580 + 14.0 / 24},
        {"2008-5-2 7:05", 39570 + (7 * 60 + 5) / 1440.0},
        {"  2008-05-12   14:00:00 ", 39580 + 14.0 / 24},  // positions joined by a blank, padded text
        {"2008-05-12 ", 39580},                           // an empty time child
        {"2008-02-29 23:59:59", 39507 + 86399 / 86400.0},
        {"2008-05-12 14:00:00.250", 39580 + 14.0 / 24 + 250 * OneMillisecond},
        {"1899-12-29 06:00:00", -1.25},  // before the epoch the time still counts forward
    };
    // Most times of day have no exact binary fraction, so a tenth of a millisecond is allowed.
    for (const TReadCase& c : cases)
        EXPECT_NEAR(DateTimeFromText(c.Text), c.Expected, OneMillisecond / 10) << c.Text;
}

TEST(DateTimeFromText, RefusesImpossibleAndForeignTexts)
{
    const char* const cases[] = {
        "2008-13-40 10:00:00",
        "2008-02-30 10:00:00",
        "2007-02-29",
        "2008-05-12 24:00:00",
        "2008-05-12 10:60:00",
        "2008-05-12 10:00:60",
        "",
        " ",
        "14:00:00",
        "08-05-12 10:00:00",
        "2008/05/12 10:00:00",
        "2008-05-12T10:00:00",
        "2008-05-12 10:00:00 PM",
        "2008-05-12 10",
        "2008-05-12 10:00:00.",
        "0000-01-01",
        "12-05-2008 10:00:00",
        "2008-005-12",
        "abc",
    };
    for (const char* text : cases)
        EXPECT_THROW(DateTimeFromText(text), EConvertError) << '"' << text << '"';
}

TEST(DateTimeFromText, ErrorQuotesTheText)
{
    try {
        DateTimeFromText("2008-13-40 10:00:00");
        // Reached only when nothing was thrown.
        FAIL();
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "'2008-13-40 10:00:00' is not a valid date and time");
    }
}

TEST(DateTimeToText, WritesWholeSeconds)
{
    EXPECT_EQ(DateTimeToText(39580 + 13.5 / 24), "2008-05-12 13:30:00");
    // Milliseconds are cut off, not rounded up to 13:30:01.
    EXPECT_EQ(DateTimeToText(39580 + 13.5 / 24 + 999 * OneMillisecond), "2008-05-12 13:30:00");
    EXPECT_EQ(DateTimeToText(0), "1899-12-30 00:00:00");
    EXPECT_EQ(DateTimeToText(-1.25), "1899-12-29 06:00:00");
    // Plain cutting would print 23:59:59 of the day before, so a value this close has to count as
    // midnight first.
    EXPECT_EQ(DateTimeToText(39580 - OneMillisecond / 4), "2008-05-12 00:00:00");  // rounds across midnight
    EXPECT_EQ(DateTimeToText(DateTimeFromText("9999-12-31 23:59:59")), "9999-12-31 23:59:59");
}

TEST(AddMinutes, MovesByWholeMinutes)
{
    const double checkIn = DateTimeFromText("2008-05-12 14:00:00");
    EXPECT_EQ(DateTimeToText(AddMinutes(checkIn, -30)), "2008-05-12 13:30:00");
    EXPECT_EQ(DateTimeToText(AddMinutes(DateTimeFromText("2008-05-14 12:00:00"), 60)), "2008-05-14 13:00:00");
    EXPECT_EQ(DateTimeToText(AddMinutes(DateTimeFromText("2008-05-12 00:10:00"), -20)), "2008-05-11 23:50:00");
    EXPECT_EQ(AddMinutes(checkIn, 0), checkIn);
}

TEST(SubtractMinutes, MovesBackByAnyMinutesIncludingTheMostNegative)
{
    // The count is subtracted directly, as INT32_MIN has no positive counterpart in 32 bits and
    // could not be negated for AddMinutes.
    const double checkIn = DateTimeFromText("2008-05-12 14:00:00");
    EXPECT_EQ(DateTimeToText(SubtractMinutes(checkIn, 30)), "2008-05-12 13:30:00");
    EXPECT_EQ(DateTimeToText(SubtractMinutes(checkIn, -60)), "2008-05-12 15:00:00");
    EXPECT_EQ(SubtractMinutes(checkIn, 0), checkIn);
    // 2147483648 minutes are 1491308 days, 2 h and 8 min.
    EXPECT_NEAR(SubtractMinutes(checkIn, INT32_MIN), checkIn + 1491308 + (128.0 / 1440), 1e-6);
    // The tolerance of 1e-6 day is under a tenth of a second, so an error of one minute would
    // show.
    EXPECT_NEAR(AddMinutes(checkIn, INT32_MIN), checkIn - 1491308 - (128.0 / 1440), 1e-6);
}

TEST(NowDateTime, IsTheLocalWallClock)
{
    time_t before, after;
    double now;
    {
        // In a POSIX zone string the sign counts westward, so UTC-8 is eight hours ahead of UTC.
        // The object lives only for this block.
        const testsupport::TTimeZone eightHoursEast("UTC-8");
        before = time(nullptr);
        now = NowDateTime();
        after = time(nullptr);
    }
    const double unixEpoch = 25569;  // 1970-01-01
    EXPECT_GE(now, unixEpoch + (before + 8 * 3600) / 86400.0 - OneMillisecond);
    // time() drops the fraction of the second, so the clock may have been almost a second past
    // after.
    EXPECT_LE(now, unixEpoch + (after + 1 + 8 * 3600) / 86400.0);
}

}  // namespace
