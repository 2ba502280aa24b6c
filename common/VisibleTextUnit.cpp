#include "common/VisibleTextUnit.h"

#include <cstdint>
#include <cstdio>

namespace {

bool IsContinuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at the start of text (Unicode's table
// of well-formed byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF), 0 when there is
// none.
std::size_t MultiByteLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;
        else if (lead == 0xED)
            secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;
        else if (lead == 0xF4)
            secondHigh = 0x8F;
    } else {
        return 0;
    }
    if (byte(1) < secondLow || byte(1) > secondHigh)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!IsContinuation(byte(i)))
            return 0;
    return length;
}

uint32_t CodePoint(std::string_view sequence)
{
    const auto lead = static_cast<unsigned char>(sequence[0]);
    uint32_t value = lead & (0xFF >> (sequence.size() + 1));
    for (std::size_t i = 1; i < sequence.size(); ++i)
        value = (value << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    return value;
}

bool IsEscapedCodePoint(uint32_t value)
{
    return (value >= 0x80 && value <= 0x9F) || value == 0x2028 || value == 0x2029;
}

void AppendEscape(std::string& target, const char* format, unsigned value)
{
    char escape[8];
    const int length = std::snprintf(escape, sizeof escape, format, value);
    target.append(escape, static_cast<std::size_t>(length));
}

}  // namespace

std::string EscapeControls(std::string_view text, std::string_view keptControls)
{
    std::string visible;
    visible.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            // A run of printable ASCII goes over in one piece.
            std::size_t end = at + 1;
            while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x20 &&
                   static_cast<unsigned char>(text[end]) < 0x7F)
                ++end;
            visible.append(text.substr(at, end - at));
            at = end;
        } else if (byte < 0x20 && keptControls.find(static_cast<char>(byte)) != std::string_view::npos) {
            visible += static_cast<char>(byte);
            ++at;
        } else if (const std::size_t length = MultiByteLength(text.substr(at)); length > 0) {
            const std::string_view sequence = text.substr(at, length);
            const uint32_t value = CodePoint(sequence);
            if (IsEscapedCodePoint(value))
                AppendEscape(visible, "\\u%04X", value);
            else
                visible.append(sequence);
            at += length;
        } else {
            // C0 controls, DEL and bytes outside well-formed UTF-8.
            AppendEscape(visible, "\\x%02X", byte);
            ++at;
        }
    }
    return visible;
}
