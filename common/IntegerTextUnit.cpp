#include "common/IntegerTextUnit.h"

#include "reader/shared/HexText.h"

namespace {

// The digits' value when it is at most limit.
std::optional<uint64_t> Magnitude(std::string_view digits, unsigned base, uint64_t limit)
{
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : digits) {
        const int digit = kx720::HexDigitValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            return std::nullopt;
        value = value * base + digit;
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<int32_t> ReadInt32Text(std::string_view text)
{
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    std::string_view hexDigits;
    if (text.starts_with('$'))
        hexDigits = text.substr(1);
    else if (text.starts_with("0x") || text.starts_with("0X"))
        hexDigits = text.substr(2);
    else if (const auto decimal = Magnitude(text, 10, negative ? uint64_t{INT32_MAX} + 1 : INT32_MAX))
        return static_cast<int32_t>(negative ? -static_cast<int64_t>(*decimal) : static_cast<int64_t>(*decimal));
    else
        return std::nullopt;
    const auto bits = Magnitude(hexDigits, 16, UINT32_MAX);
    if (!bits)
        return std::nullopt;
    // Negated as a 32-bit pattern, so "-$FFFFFFFF" is 1 and "-$80000000" the lowest value.
    const auto pattern = static_cast<uint32_t>(*bits);
    return static_cast<int32_t>(negative ? 0u - pattern : pattern);
}
