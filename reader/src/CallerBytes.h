#pragma once
#include <cstdint>

namespace kx720 {

// A caller-owned buffer of fixed size, seen as a sequence of bytes in one of three forms, so that one
// piece of command code serves an export and its hexadecimal-text twin. Nothing is written past Count().
class CallerBytes {
public:
    // Bytes in buffer order.
    static CallerBytes Raw(uint8_t* buffer, int count);
    // Bytes in reverse buffer order: byte 0 is the buffer's last.
    static CallerBytes Reversed(uint8_t* buffer, int count);
    // Two characters per byte, high nibble first; written upper case, read in either case, no terminator.
    static CallerBytes Hex(char* text, int count);
    // Read-only hexadecimal text.
    static const CallerBytes Hex(const char* text, int count);

    int Count() const { return FCount; }
    uint8_t Get(int index) const;
    void Put(int index, uint8_t value);
    // Stores values[0 .. Count()-1] as bytes 0 .. Count()-1.
    void PutAll(const uint8_t* values);

private:
    enum class Form { Raw, Reversed, Hex };
    CallerBytes(void* buffer, int count, Form form);

    void* FBuffer;
    int FCount;
    Form FForm;
};

}  // namespace kx720
