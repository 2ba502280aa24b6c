/*
 * Passes byte strings through DecodeUtf8, which returns well-formed UTF-8 unchanged and an empty
 * string for anything else. The table pairs valid sequences with neighbours just outside the
 * permitted ranges, and one parameterized test derives the expected result from the WellFormed
 * flag.
 */
#include <gtest/gtest.h>

#include <string>

#include "interface/Utf8DecoderUnit.h"
#include "tests/support/CaseName.h"

namespace {

struct TUtf8Case {
    const char* Description;
    std::string Bytes;
    bool WellFormed;
};

class Utf8DecoderTest : public testing::TestWithParam<TUtf8Case> {};

TEST_P(Utf8DecoderTest, KeepsWellFormedTextAndEmptiesEverythingElse)
{
    const TUtf8Case& c = GetParam();
    // One bad byte discards the whole text: "ab\xFF" gives "", not "ab". An empty result therefore
    // does not tell a caller whether the input was empty or malformed.
    EXPECT_EQ(DecodeUtf8(c.Bytes), c.WellFormed ? c.Bytes : std::string()) << c.Description;
}

// The limits come in pairs: ED 9F BF is U+D7FF and passes, ED A0 80 is the first surrogate and
// fails; F4 8F BF BF passes and F4 90 80 80 is one code point too high. The overlong forms ending
// in AF all spell "/" (0x2F) in more bytes than it needs. The GBK text fails at its second byte,
// since C5 lies outside the continuation range 80 to BF.
INSTANTIATE_TEST_SUITE_P(Table, Utf8DecoderTest,
                         testing::Values(TUtf8Case{"empty", "", true},
                                         TUtf8Case{"ascii", "<Request type=\"ReadHand\"/>", true},
                                         TUtf8Case{"two-byte", "caf\xC3\xA9", true},
                                         TUtf8Case{"three-byte Chinese", "\xE5\xBC\xA0\xE4\xB8\x89", true},
                                         TUtf8Case{"four-byte emoji", "<a n=\"\xF0\x9F\x98\x80\"/>", true},
                                         TUtf8Case{"highest code point U+10FFFF", "\xF4\x8F\xBF\xBF", true},
                                         TUtf8Case{"last before surrogates U+D7FF", "\xED\x9F\xBF", true},
                                         TUtf8Case{"first after surrogates U+E000", "\xEE\x80\x80", true},
                                         TUtf8Case{"overlong two-byte slash", "a\xC0\xAF", false},
                                         TUtf8Case{"overlong C1", "\xC1\xBF", false},
                                         TUtf8Case{"overlong three-byte", "\xE0\x80\xAF", false},
                                         TUtf8Case{"overlong four-byte", "\xF0\x80\x80\xAF", false},
                                         TUtf8Case{"surrogate U+D800", "\xED\xA0\x80", false},
                                         TUtf8Case{"above U+10FFFF", "\xF4\x90\x80\x80", false},
                                         TUtf8Case{"lead byte F5", "\xF5\x80\x80\x80", false},
                                         TUtf8Case{"byte FF", "ab\xFF", false},
                                         TUtf8Case{"lone continuation byte", "\x80", false},
                                         TUtf8Case{"three-byte cut at the end", "<a/>\xE4\xB8", false},
                                         TUtf8Case{"four-byte cut at the end", "\xF0\x9F\x98", false},
                                         TUtf8Case{"continuation replaced by ascii", "\xC3\x28", false},
                                         TUtf8Case{"GBK bytes", "\xD5\xC5\xC8\xFD", false}),
                         testsupport::NamedBy([](const TUtf8Case& c) { return std::string(c.Description); }));

}  // namespace
