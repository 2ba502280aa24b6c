#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// The one notation of a 32-bit integer in text (an Option.ini value, a number in a request): an optional
// sign, then decimal digits, or "$", "0x" or "0X" and hexadecimal digits. Decimal must lie within the 32-bit
// signed range; hexadecimal digits give the 32-bit pattern ("$FFFFFFFF" is -1, more than 32 bits is no
// value), which a '-' then negates. Nothing else reads, blanks included: the caller trims what its source
// puts around a number.
std::optional<int32_t> ReadInt32Text(std::string_view text);
