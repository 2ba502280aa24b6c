#include "common/VisibleTextUnit.h"

#include "reader/shared/HexText.h"

#include <algorithm>
#include <cstdint>

namespace {

// The length of the well-formed UTF-8 sequence (Unicode's table of well-formed byte sequences) that starts
// text, or 0 when its first byte starts none.
size_t WellFormedLength(std::string_view text)
{
    const auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
    const auto in = [](uint8_t value, uint8_t low, uint8_t high) { return value >= low && value <= high; };
    const uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    uint8_t secondLow = 0x80;
    uint8_t secondHigh = 0xBF;
    if (in(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (in(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;  // shorter forms are overlong
        else if (lead == 0xED)
            secondHigh = 0x9F;  // surrogates
    } else if (in(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;
        else if (lead == 0xF4)
            secondHigh = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || !in(byte(1), secondLow, secondHigh))
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (!in(byte(i), 0x80, 0xBF))
            return 0;
    return length;
}

void AppendByteEscape(std::string& out, uint8_t byte)
{
    out += "\\x";
    kx720::AppendHexByte(out, byte);
}

void AppendCodePointEscape(std::string& out, uint32_t codePoint)
{
    out += "\\u";
    kx720::AppendHexByte(out, static_cast<uint8_t>(codePoint >> 8));
    kx720::AppendHexByte(out, static_cast<uint8_t>(codePoint));
}

}  // namespace

void AppendVisibleText(std::string& out, std::string_view text, std::string_view kept)
{
    out.reserve(out.size() + text.size());
    while (!text.empty()) {
        // A run of printable ASCII, most of any text, goes over in one piece.
        const auto run = std::find_if(text.begin(), text.end(), [](char c) { return c < 0x20 || c >= 0x7F; });
        if (run != text.begin()) {
            const auto runLength = static_cast<size_t>(run - text.begin());
            out.append(text.substr(0, runLength));
            text.remove_prefix(runLength);
            continue;
        }
        const auto lead = static_cast<uint8_t>(text[0]);
        const size_t length = WellFormedLength(text);
        if (length == 0 || ((lead < 0x20 || lead == 0x7F) && kept.find(text[0]) == std::string_view::npos)) {
            AppendByteEscape(out, lead);
            text.remove_prefix(1);
            continue;
        }
        const auto second = length > 1 ? static_cast<uint8_t>(text[1]) : 0;
        const auto third = length > 2 ? static_cast<uint8_t>(text[2]) : 0;
        if (lead == 0xC2 && second <= 0x9F)
            AppendCodePointEscape(out, second);  // C2 80..C2 9F is U+0080..U+009F
        else if (lead == 0xE2 && second == 0x80 && (third == 0xA8 || third == 0xA9))
            AppendCodePointEscape(out, 0x2000u | (third - 0x80u));  // E2 80 A8/A9 is U+2028/U+2029
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
}

std::string EscapeControls(std::string_view text, std::string_view kept)
{
    std::string visible;
    AppendVisibleText(visible, text, kept);
    return visible;
}
