/*
 * Looks up each half of a byte in a digit table: 0x2C gives indexes 2 and 12, so "2C".
 */
#include "common/HexTextUnit.h"

void AppendHexByte(std::string& out, uint8_t byte)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    out += Digits[byte >> 4];
    out += Digits[byte & 0x0F];
}

std::string HexText(std::span<const uint8_t> bytes)
{
    std::string text;
    text.reserve(2 * bytes.size());
    for (uint8_t byte : bytes)
        AppendHexByte(text, byte);
    return text;
}
