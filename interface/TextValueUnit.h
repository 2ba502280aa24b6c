#pragma once
#include <cstdint>
#include <stdexcept>
#include <string_view>

// A text that does not convert to the value asked for; the message quotes the text.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads an integer by ReadInt32Text (common/IntegerTextUnit.h), blanks and line breaks around it dropped.
// False (value untouched) for anything else.
bool TryTextToInt32(std::string_view text, int32_t& value);
// TryTextToInt32 that throws EConvertError instead of answering false.
int32_t TextToInt32(std::string_view text);

// True for a number other than zero and for "True" in any letter case; false for zero and "False";
// defaultValue for anything else.
bool TextToBoolDef(std::string_view text, bool defaultValue);
