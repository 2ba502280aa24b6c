/*
 * Checks three trimming rules of growing reach on the same texts: blanks, then line breaks too,
 * then every byte up to 0x20. Each table row goes through all three functions, so a row shows
 * where the rules part. A second test asks the matching predicates about all 256 byte values. Both
 * hold that bytes from 0x7F up, and with them UTF-8 text, are left alone.
 */
#include "common/TextTrimUnit.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CaseName.h"

namespace {

using namespace std::string_literals;

// One text and what each rule leaves of it.
struct TTrimCase {
    std::string Description;
    std::string Text;
    std::string Blanks;
    std::string BlanksAndLineBreaks;
    std::string SpacesAndControls;
};

class TextTrimTest : public testing::TestWithParam<TTrimCase> {};

TEST_P(TextTrimTest, EachRuleDropsOnlyItsOwnBytesAndOnlyAtTheEnds)
{
    const TTrimCase& c = GetParam();
    EXPECT_EQ(std::string(TrimBlanks(c.Text)), c.Blanks);
    EXPECT_EQ(std::string(TrimBlanksAndLineBreaks(c.Text)), c.BlanksAndLineBreaks);
    EXPECT_EQ(std::string(TrimSpacesAndControls(c.Text)), c.SpacesAndControls);
}

// The s suffix keeps NUL bytes in a text, where a plain literal would end at the first one.
// Trimming stops at the first byte outside the rule: in "\0\x01\t" the blank rule takes the tab
// and leaves the two controls before it.
INSTANTIATE_TEST_SUITE_P(
    Table, TextTrimTest,
    testing::Values(TTrimCase{"empty", "", "", "", ""}, TTrimCase{"space and tab", " \ta b\t ", "a b", "a b", "a b"},
                    TTrimCase{"CR LF around blanks", "\r\n x \r\n", "\r\n x \r\n", "x", "x"},
                    TTrimCase{"lone CR and lone LF", "\rx\n", "\rx\n", "x", "x"},
                    TTrimCase{"NUL", "\0 x \0"s, "\0 x \0"s, "\0 x \0"s, "x"},
                    TTrimCase{"other controls", "\v\f\x1B x \x1F", "\v\f\x1B x \x1F", "\v\f\x1B x \x1F", "x"},
                    TTrimCase{"DEL is kept", "\x7F x \x7F", "\x7F x \x7F", "\x7F x \x7F", "\x7F x \x7F"},
                    TTrimCase{"NBSP is kept", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0",
                              "\xC2\xA0x\xC2\xA0"},
                    // Their last bytes, 0x85 and 0xA0, are NEL and NBSP in single-byte character sets.
                    TTrimCase{"characters ending in 0x85 and 0xA0", " \xC3\x85 x \xC3\xA0\t", "\xC3\x85 x \xC3\xA0",
                              "\xC3\x85 x \xC3\xA0", "\xC3\x85 x \xC3\xA0"},
                    TTrimCase{"Chinese", "\t前台 \r\n", "前台 \r\n", "前台", "前台"},
                    TTrimCase{"inner bytes stay", "a \t\r\n\0b"s, "a \t\r\n\0b"s, "a \t\r\n\0b"s, "a \t\r\n\0b"s},
                    TTrimCase{"nothing but blanks", " \t ", "", "", ""},
                    TTrimCase{"nothing but line breaks", "\r\n", "\r\n", "", ""},
                    TTrimCase{"nothing but controls", "\0\x01\t"s, "\0\x01"s, "\0\x01"s, ""}),
    testsupport::NamedBy([](const TTrimCase& c) { return c.Description; }));

TEST(TextTrim, EachPredicateHoldsForExactlyItsBytes)
{
    // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
    // not end.
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        EXPECT_EQ(IsBlank(c), byte == ' ' || byte == '\t') << byte;
        EXPECT_EQ(IsBlankOrLineBreak(c), byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n') << byte;
        // Where char is signed, bytes from 0x80 up turn negative in c. A predicate that compared
        // them as signed would take 0x85 for a control, while byte here keeps its value of 133.
        EXPECT_EQ(IsSpaceOrControl(c), byte <= 0x20) << byte;
    }
}

}  // namespace
