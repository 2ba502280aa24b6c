#include "CallerBytes.h"

namespace kx720 {

namespace {
constexpr char HexDigits[] = "0123456789ABCDEF";
}

uint8_t HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    return 0;
}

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
        return static_cast<const uint8_t*>(FBuffer)[FCount - 1 - index];
    case Form::Hex: {
        const char* pair = static_cast<const char*>(FBuffer) + 2 * index;
        return static_cast<uint8_t>(HexDigitValue(pair[0]) * 16 + HexDigitValue(pair[1]));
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
        pair[0] = HexDigits[value >> 4];
        pair[1] = HexDigits[value & 0x0F];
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
