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

// The code point of a well-formed sequence of length bytes.
uint32_t CodePoint(std::string_view sequence, size_t length)
{
    static constexpr uint8_t LeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t value = static_cast<uint8_t>(sequence[0]) & LeadMask[length];
    for (size_t i = 1; i < length; ++i)
        value = (value << 6) | (static_cast<uint8_t>(sequence[i]) & 0x3Fu);
    return value;
}

// Characters that are not controls to a terminal but change how a viewer shows the text around them: the
// C1 controls, the zero-width and direction marks, the line and paragraph separators, the direction
// embeddings, overrides and isolates, and the zero-width no-break space (byte-order mark).
bool ShownAsEscape(uint32_t codePoint)
{
    const auto in = [codePoint](uint32_t low, uint32_t high) { return codePoint >= low && codePoint <= high; };
    return in(0x80, 0x9F) || in(0x200B, 0x200F) || in(0x2028, 0x202E) || in(0x2066, 0x2069) || codePoint == 0xFEFF;
}

// The most bytes one character or byte can take in visible form ("\\uHHHH").
constexpr size_t LongestUnit = 6;

// The visible form of the character or byte that starts text (not empty), and how many bytes of text it takes.
size_t AppendVisibleUnit(std::string& out, std::string_view text, std::string_view kept)
{
    const auto lead = static_cast<uint8_t>(text[0]);
    const size_t length = WellFormedLength(text);
    if (length == 0 || ((lead < 0x20 || lead == 0x7F) && kept.find(text[0]) == std::string_view::npos)) {
        AppendByteEscape(out, lead);
        return 1;
    }
    if (length > 1 && ShownAsEscape(CodePoint(text, length)))
        AppendCodePointEscape(out, CodePoint(text, length));
    else
        out.append(text.substr(0, length));
    return length;
}

}  // namespace

size_t AppendVisibleTextWithin(std::string& out, std::string_view text, std::string_view kept, size_t limit)
{
    const size_t start = text.size();
    std::string unit;
    while (!text.empty() && out.size() < limit) {
        // A run of printable ASCII, most of any text, goes over in one piece.
        const auto run = std::find_if(text.begin(), text.end(), [](char c) { return c < 0x20 || c >= 0x7F; });
        if (run != text.begin()) {
            const auto runLength = std::min(static_cast<size_t>(run - text.begin()), limit - out.size());
            out.append(text.substr(0, runLength));
            text.remove_prefix(runLength);
            continue;
        }
        if (limit - out.size() >= LongestUnit) {
            text.remove_prefix(AppendVisibleUnit(out, text, kept));
            continue;
        }
        unit.clear();
        const size_t taken = AppendVisibleUnit(unit, text, kept);
        if (unit.size() > limit - out.size())
            break;  // an escape or a character is never cut
        out += unit;
        text.remove_prefix(taken);
    }
    return start - text.size();
}

void AppendVisibleText(std::string& out, std::string_view text, std::string_view kept)
{
    out.reserve(out.size() + text.size());
    AppendVisibleTextWithin(out, text, kept, std::string::npos);
}

std::string EscapeControls(std::string_view text, std::string_view kept)
{
    std::string visible;
    AppendVisibleText(visible, text, kept);
    return visible;
}
