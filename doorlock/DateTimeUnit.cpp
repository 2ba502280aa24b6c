/*
 * Converts between text, calendar fields and a double that counts days from 1899-12-30, with the
 * time of day as its fraction. Text is parsed into a TCivilTime, checked for range and then
 * encoded; the way back decodes the double into fields and prints them. Before the epoch the
 * fraction is a magnitude to be read apart from the sign, a rule Encode and Decode must share.
 */
#include "doorlock/DateTimeUnit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/LocalTimeUnit.h"
#include "common/TextTrimUnit.h"

namespace {

constexpr int64_t MSecsPerDay = 86400000;

// Day number of a proleptic Gregorian date; only differences between day numbers are used.
constexpr int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last in its year.
    year -= month <= 2;
    const int64_t era = year / 400;
    const int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0, 31, 61, 92
    // for March to June.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days; taking off 306 makes 0001-01-01 day 0.
    return era * 146097 + dayOfEra - 306;
}

// A constant expression, so that values computed during other units' static initialisation are right.
constexpr int64_t EpochDays = DaysFromCivil(1899, 12, 30);

struct TCivilTime {
    int year, month, day, hour, minute, second, millisecond;
};

// The inverse of DaysFromCivil: it undoes the offset, then finds era, year, day of year and month
// in turn.
void CivilFromDays(int64_t days, int& year, int& month, int& day)
{
    days += 306;
    // Division truncates toward zero, so negative days are shifted first to round down: -1 gives
    // era -1, not 0.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // The corrections take out leap days before dividing by 365. Day 1460 is the leap day ending
    // year 3: 1460 / 365 would give 4, but 1459 / 365 gives 3.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
}

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValid(const TCivilTime& t)
{
    // The month is tested before DaysInMonth uses it as a table index. The time fields need no
    // lower bound, since ReadNumber accepts no sign.
    return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month) && t.hour <= 23 && t.minute <= 59 && t.second <= 59 &&
           t.millisecond <= 999;
}

// Before the epoch the time of day still counts forward, so it is subtracted from a negative day number.
double Encode(const TCivilTime& t)
{
    const double days = static_cast<double>(DaysFromCivil(t.year, t.month, t.day) - EpochDays);
    const double timeOfDay =
        static_cast<double>(((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond) / MSecsPerDay;
    // 1899-12-29 06:00 is day -1 and a quarter, stored as -1.25.
    return days < 0 ? days - timeOfDay : days + timeOfDay;
}

TCivilTime Decode(double dateTime)
{
    int64_t days = static_cast<int64_t>(std::trunc(dateTime));
    // Most times of day have no exact double, so the fraction is rounded to the nearest
    // millisecond; truncating could show a time one second early.
    int64_t msecs = std::llround(std::fabs(dateTime - std::trunc(dateTime)) * MSecsPerDay);
    if (msecs >= MSecsPerDay) {
        msecs -= MSecsPerDay;
        days += dateTime < 0 ? -1 : 1;
    }
    TCivilTime t{};
    CivilFromDays(days + EpochDays, t.year, t.month, t.day);
    t.millisecond = static_cast<int>(msecs % 1000);
    t.second = static_cast<int>(msecs / 1000 % 60);
    t.minute = static_cast<int>(msecs / 60000 % 60);
    t.hour = static_cast<int>(msecs / 3600000);
    return t;
}

// Reads minDigits..maxDigits decimal digits at pos.
bool ReadNumber(std::string_view text, size_t& pos, size_t minDigits, size_t maxDigits, int& value)
{
    size_t digits = 0;
    value = 0;
    // Stops after maxDigits and leaves the rest: in "20245-01-01" the 5 remains and the ReadChar
    // for '-' then fails.
    while (pos < text.size() && digits < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos++] - '0');
        ++digits;
    }
    return digits >= minDigits;
}

// Moves pos only on a match, which lets Parse use it to probe for the optional seconds and
// fraction.
bool ReadChar(std::string_view text, size_t& pos, char expected)
{
    if (pos >= text.size() || text[pos] != expected)
        return false;
    ++pos;
    return true;
}

// Checks the form only: a date, optionally followed by hours and minutes, then seconds, then a
// fraction. Parts left out stay 0, so a bare date means midnight.
bool Parse(std::string_view text, TCivilTime& t)
{
    text = TrimBlanksAndLineBreaks(text);
    size_t pos = 0;
    t = TCivilTime{};
    if (!ReadNumber(text, pos, 4, 4, t.year) || !ReadChar(text, pos, '-') || !ReadNumber(text, pos, 1, 2, t.month) ||
        !ReadChar(text, pos, '-') || !ReadNumber(text, pos, 1, 2, t.day))
        return false;
    if (pos == text.size())
        return true;
    if (!IsBlankOrLineBreak(text[pos]))
        return false;
    // Needs no bounds check: the text was trimmed, so a character that is no blank or line break
    // must follow.
    while (IsBlankOrLineBreak(text[pos]))
        ++pos;
    if (!ReadNumber(text, pos, 1, 2, t.hour) || !ReadChar(text, pos, ':') || !ReadNumber(text, pos, 1, 2, t.minute))
        return false;
    if (ReadChar(text, pos, ':')) {
        if (!ReadNumber(text, pos, 1, 2, t.second))
            return false;
        if (ReadChar(text, pos, '.')) {
            const size_t start = pos;
            if (!ReadNumber(text, pos, 1, 3, t.millisecond))
                return false;
            // Scales a short fraction to milliseconds: ".5" reads as 5 and becomes 500, ".25"
            // becomes 250.
            for (size_t digits = pos - start; digits < 3; ++digits)
                t.millisecond *= 10;
        }
    }
    return pos == text.size();
}

}  // namespace

double DateTimeFromText(std::string_view text)
{
    TCivilTime t;
    // Parse lets "2023-02-30" through; IsValid refuses it, and both failures throw the same error.
    if (!Parse(text, t) || !IsValid(t))
        throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
    return Encode(t);
}

std::string DateTimeToText(double dateTime)
{
    const TCivilTime t = Decode(dateTime);
    char buffer[40];
    // Milliseconds are dropped, not rounded, so a value that carries them does not survive a round
    // trip through text.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buffer;
}

double NowDateTime()
{
    using namespace std::chrono;
    const milliseconds now = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    // Rounding down keeps the remaining milliseconds within 0 to 999, also for a clock before
    // 1970.
    const seconds whole = floor<seconds>(now);
    const std::tm local = LocalTimeOf(whole.count());
    // tm counts years from 1900 and months from 0. Its seconds may reach 60 in a leap second,
    // which is held at 59.
    return Encode(TCivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                             std::min(local.tm_sec, 59), static_cast<int>((now - whole).count())});
}

double AddMinutes(double dateTime, int32_t minutes)
{
    // Works in minutes and divides once at the end: 1.5 (noon) plus 30 goes from 2160 to 2190
    // minutes, which is 12:30 the same day.
    return (dateTime * 1440 + minutes) / 1440;
}

double SubtractMinutes(double dateTime, int32_t minutes)
{
    return (dateTime * 1440 - minutes) / 1440;
}
