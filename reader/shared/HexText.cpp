/*
 * Converts between bytes and hexadecimal text. Writing goes through HexDigit and reading through
 * HexDigitValue, so each direction has one place that defines its digits.
 */
#include "reader/shared/HexText.h"

namespace kx720 {

char HexDigit(unsigned value)
{
    return "0123456789ABCDEF"[value & 0x0F];
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void AppendHexByte(std::string& out, uint8_t byte)
{
    // HexDigit masks its argument to four bits, so the low half needs no mask here: 0x3C gives
    // "3", then "C".
    out += HexDigit(byte >> 4);
    out += HexDigit(byte);
}

std::string HexText(std::span<const uint8_t> bytes)
{
    std::string text;
    text.reserve(2 * bytes.size());
    for (uint8_t byte : bytes)
        AppendHexByte(text, byte);
    return text;
}

bool ParseHexBytes(std::string_view text, std::span<uint8_t> bytes)
{
    // Checking the length first keeps both digit reads below inside the text.
    if (text.size() != 2 * bytes.size())
        return false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexDigitValue(text[2 * i]), low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

}  // namespace kx720
