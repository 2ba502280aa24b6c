#pragma once
#include <cstdint>
#include <span>
#include <string>

// The program's hexadecimal text, as the log and the PMS see card numbers and escaped bytes: upper-case digits,
// two per byte, high nibble first.

void AppendHexByte(std::string& out, uint8_t byte);
// "0A1B2C3D": every byte, no separator.
std::string HexText(std::span<const uint8_t> bytes);
