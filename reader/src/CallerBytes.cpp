/*
 * Maps a logical byte index onto a caller's buffer, so that Get and Put alone know how the bytes
 * lie there. The factories choose the form, and PutAll stores through Put, so it works for all
 * three. No index is checked: it must lie in 0 to FCount - 1, and hexadecimal text needs 2 *
 * FCount characters.
 */
#include "reader/src/CallerBytes.h"

#include "reader/shared/HexText.h"

namespace kx720 {

namespace {

// A character that is not a digit counts as 0, never as an error.
uint8_t LenientDigitValue(char c)
{
    const int value = HexDigitValue(c);
    return static_cast<uint8_t>(value < 0 ? 0 : value);
}

}  // namespace

CallerBytes::CallerBytes(void* buffer, int count, Form form)
    : FBuffer(buffer)
    , FCount(count)
    , FForm(form)
{
}

CallerBytes CallerBytes::Raw(uint8_t* buffer, int count)
{
    return {buffer, count, Form::Raw};
}
CallerBytes CallerBytes::Reversed(uint8_t* buffer, int count)
{
    return {buffer, count, Form::Reversed};
}
CallerBytes CallerBytes::Hex(char* text, int count)
{
    return {text, count, Form::Hex};
}
const CallerBytes CallerBytes::Hex(const char* text, int count)
{
    return {const_cast<char*>(text), count, Form::Hex};  // const result: Put cannot be reached
}

uint8_t CallerBytes::Get(int index) const
{
    switch (FForm) {
    case Form::Raw:
        return static_cast<const uint8_t*>(FBuffer)[index];
    case Form::Reversed:
        // With four bytes, index 0 reads buffer[3] and index 3 reads buffer[0].
        return static_cast<const uint8_t*>(FBuffer)[FCount - 1 - index];
    case Form::Hex: {
        const char* pair = static_cast<const char*>(FBuffer) + 2 * index;
        // The text 3G reads as 0x30, since G counts as 0.
        return static_cast<uint8_t>(LenientDigitValue(pair[0]) * 16 + LenientDigitValue(pair[1]));
    }
    }
    return 0;
}

void CallerBytes::Put(int index, uint8_t value)
{
    switch (FForm) {
    case Form::Raw:
        static_cast<uint8_t*>(FBuffer)[index] = value;
        break;
    case Form::Reversed:
        static_cast<uint8_t*>(FBuffer)[FCount - 1 - index] = value;
        break;
    case Form::Hex: {
        char* pair = static_cast<char*>(FBuffer) + 2 * index;
        pair[0] = HexDigit(value >> 4);
        // The whole byte is passed, so HexDigit must use its low four bits alone.
        pair[1] = HexDigit(value);
        break;
    }
    }
}

void CallerBytes::PutAll(const uint8_t* values)
{
    for (int i = 0; i < FCount; ++i)
        Put(i, values[i]);
}

}  // namespace kx720
