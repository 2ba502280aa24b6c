#include "common/AsciiCaseUnit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(AsciiCase, ChangesTheAsciiLettersAloneWhateverTheLocale)
{
    // The bytes beside the letters, and every byte from 0x80 (Latin-1 letters in a single-byte locale).
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    std::string lower, upper;
    for (const char c : everyByte) {
        const bool capital = c >= 'A' && c <= 'Z', small = c >= 'a' && c <= 'z';
        lower += capital ? static_cast<char>(c + 32) : c;
        upper += small ? static_cast<char>(c - 32) : c;
    }
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    for (const char* locale : {"C", "C.UTF-8", "zh_CN.gb18030", "en_US.ISO-8859-1"}) {
        if (!std::setlocale(LC_CTYPE, locale))
            continue;
        SCOPED_TRACE(locale);
        EXPECT_EQ(AsciiLowerCase(everyByte), lower);
        EXPECT_EQ(AsciiUpperCase(everyByte), upper);
        EXPECT_TRUE(EqualsIgnoringAsciiCase(lower, upper));
    }
    std::setlocale(LC_CTYPE, before.c_str());
}

TEST(AsciiCase, EqualityIgnoresTheCaseOfAsciiLettersOnly)
{
    const struct {
        const char* Left;
        const char* Right;
        bool Equal;
    } cases[] = {
        {"HandOption", "handoption", true},
        {"", "", true},
        {"Port", "Ports", false},
        {"Ports", "Port", false},
        {"@[`{", "@[`{", true},
        {"@", "`", false},
        {"[", "{", false},
        {"Ä", "ä", false},
        {"手牌", "手牌", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EqualsIgnoringAsciiCase(c.Left, c.Right), c.Equal) << c.Left << " / " << c.Right;
}

}  // namespace
