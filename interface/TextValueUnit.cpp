/*
 * Converts request text to integers and booleans without throwing, except in TextToInt32, which
 * turns a failed conversion into an exception. Integers are parsed digit by digit in a wider type,
 * while booleans are tried first as a decimal number and then as a word.
 */
#include "interface/TextValueUnit.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "common/TextTrimUnit.h"

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A plain decimal number such as "1", "-0.5" or "2e3", whatever the process locale; no infinity or NaN.
bool TryTextToNumber(std::string_view text, double& value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // The character filter keeps out "inf" and "nan", which from_chars would accept.
    if (text.empty() || text.find_first_not_of("-.0123456789eE") != std::string_view::npos)
        return false;
    // Parsing must consume the whole text: "1-2" stops after the 1 and is refused. A number out of
    // double's range fails too.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool TryTextToInt32(std::string_view text, int32_t& value)
{
    text = TrimBlanksAndLineBreaks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The sign comes before the prefix, so "-$10" gives -16; a bare "0x" leaves nothing and is
    // refused.
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    int64_t magnitude = 0;
    for (const char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : -1;
        if (digit < 0)
            return false;
        magnitude = magnitude * base + digit;
        // One more than INT32_MAX is let through because -2147483648 needs it. Checking after each
        // digit also keeps the 64-bit magnitude from overflowing on long input.
        if (magnitude > int64_t{INT32_MAX} + 1)
            return false;
    }
    const int64_t result = negative ? -magnitude : magnitude;
    // Only a positive 2147483648 can still be out of range here.
    if (result > INT32_MAX)
        return false;
    value = static_cast<int32_t>(result);
    return true;
}

int32_t TextToInt32(std::string_view text)
{
    int32_t value = 0;
    if (!TryTextToInt32(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer");
    return value;
}

bool TextToBoolDef(std::string_view text, bool defaultValue)
{
    text = TrimBlanksAndLineBreaks(text);
    double number = 0;
    // "0.0" gives false and "-0.5" true; "$10" is no decimal number, so it ends at defaultValue.
    if (TryTextToNumber(text, number))
        return number != 0;
    if (EqualsIgnoringCase(text, "true"))
        return true;
    if (EqualsIgnoringCase(text, "false"))
        return false;
    return defaultValue;
}
