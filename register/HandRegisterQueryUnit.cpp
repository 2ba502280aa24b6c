/*
 * Checks the days, times and hand numbers a query may name, and compares a row's time with a day.
 * Times are fixed-width text with the largest unit first, so text order is time order. The shape
 * is checked before digits become numbers.
 */
#include "register/HandRegisterQueryUnit.h"

#include <chrono>

#include "common/AsciiCaseUnit.h"
#include "reader/shared/HexText.h"

namespace {

constexpr char TimeShape[] = "dddd-dd-dd dd:dd:dd";
constexpr std::size_t DayLength = 10;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Needs a text no longer than TimeShape; both callers test the size first.
bool HasShape(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (TimeShape[i] == 'd' ? !IsDigit(text[i]) : text[i] != TimeShape[i])
            return false;
    return true;
}

int Number(const std::string& text, std::size_t at, std::size_t digits)
{
    return std::stoi(text.substr(at, digits));
}

}  // namespace

bool IsRegisterDay(const std::string& text)
{
    if (text.size() != DayLength || !HasShape(text))
        return false;
    // The shape alone would accept 2024-04-31; ok() refuses it.
    const std::chrono::year_month_day day{std::chrono::year(Number(text, 0, 4)),
                                          std::chrono::month(static_cast<unsigned>(Number(text, 5, 2))),
                                          std::chrono::day(static_cast<unsigned>(Number(text, 8, 2)))};
    return day.ok();
}

bool IsRegisterTime(const std::string& text)
{
    if (text.size() == DayLength)
        return IsRegisterDay(text);
    // sizeof counts the closing null: 20 - 1 = 19 characters.
    return text.size() == sizeof(TimeShape) - 1 && HasShape(text) && IsRegisterDay(text.substr(0, DayLength)) &&
           Number(text, 11, 2) < 24 && Number(text, 14, 2) < 60 && Number(text, 17, 2) < 60;
}

std::optional<std::string> RegisterHandNo(const std::string& text)
{
    if (text.size() != 8)
        return std::nullopt;
    for (const char c : text)
        if (kx720::HexDigitValue(c) < 0)
            return std::nullopt;
    return AsciiUpperCase(text);
}

bool OnOrBeforeDay(const std::string& time, const std::string& day)
{
    // Only the leading day part of time is compared, so any hour of that day still counts.
    return time.compare(0, day.size(), day) <= 0;
}
