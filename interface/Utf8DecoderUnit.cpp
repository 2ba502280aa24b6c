#include "interface/Utf8DecoderUnit.h"

#include <cstddef>
#include <cstdint>

namespace {

// Length of the well-formed sequence starting at bytes[at], or 0 when it is ill-formed.
// The ranges of the second byte are those of the Unicode table of well-formed sequences.
std::size_t WellFormedSequenceLength(std::string_view bytes, std::size_t at)
{
    const auto byteAt = [&](std::size_t i) { return static_cast<uint8_t>(bytes[i]); };
    const uint8_t lead = byteAt(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    uint8_t secondLow = 0x80, secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;  // below: overlong
        else if (lead == 0xED)
            secondHigh = 0x9F;  // above: surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;  // below: overlong
        else if (lead == 0xF4)
            secondHigh = 0x8F;  // above: beyond U+10FFFF
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    if (byteAt(at + 1) < secondLow || byteAt(at + 1) > secondHigh)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byteAt(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

}  // namespace

std::string DecodeUtf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = WellFormedSequenceLength(bytes, at);
        if (length == 0)
            return {};
        at += length;
    }
    return std::string(bytes);
}
