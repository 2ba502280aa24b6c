// Hexadecimal text, the one formatter of the reader side and the program: the library's hexadecimal exports, the
// virtual reader's control channel and trace, the program's card numbers and the log's byte escapes all write
// upper-case digits, two per byte, high nibble first.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kx720 {

// The upper-case digit of the low four bits of value.
char HexDigit(unsigned value);
// The value of one digit of either case; -1 for any other character.
int HexDigitValue(char c);
void AppendHexByte(std::string& out, uint8_t byte);
// "0A1B2C3D": every byte, no separator.
std::string HexText(std::span<const uint8_t> bytes);
// Exactly 2 * bytes.size() digits (either case) into bytes; false, with bytes partly written, for anything else.
bool ParseHexBytes(std::string_view text, std::span<uint8_t> bytes);

}  // namespace kx720
