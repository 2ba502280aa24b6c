#pragma once
#include <string_view>

// The program's trim rules, each named by the bytes it drops from both ends. DEL (0x7F) and every byte
// from 0x80 up (NBSP and all other parts of multi-byte UTF-8 characters) are never dropped.

// Space and tab: the blanks around names and values in an options file line.
bool IsBlank(char c);
std::string_view TrimBlanks(std::string_view text);

// Blanks, CR and LF: what may surround a date or a number given as text.
bool IsBlankOrLineBreak(char c);
std::string_view TrimBlanksAndLineBreaks(std::string_view text);

// The space and every control byte below it, NUL included: what may surround a typed password or a
// request's operation name.
bool IsSpaceOrControl(char c);
std::string_view TrimSpacesAndControls(std::string_view text);
