#pragma once
#include <string>
#include <string_view>

// Letter case of the ASCII letters alone, whatever the process locale: every other byte, each byte of a
// multi-byte UTF-8 character included, stays as it is.
char AsciiLower(char c);
char AsciiUpper(char c);
std::string AsciiLowerCase(std::string_view text);
std::string AsciiUpperCase(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right);
