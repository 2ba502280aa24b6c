/*
 * Applies the header's one-byte case functions across whole strings, so a result has the length of
 * its input and UTF-8 text stays intact.
 */
#include "common/AsciiCaseUnit.h"

#include <algorithm>

std::string AsciiLowerCase(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), AsciiLower);
    return result;
}

std::string AsciiUpperCase(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), AsciiUpper);
    return result;
}

bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right)
{
    // Given both ends, std::equal also compares lengths: "ab" against "ABC" is false, and two
    // empty texts are equal.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}
