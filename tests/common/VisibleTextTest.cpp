/*
 * Checks how text is made visible: control characters, direction marks and malformed UTF-8 become
 * escapes, and the rest stays byte for byte. The table runs whole texts through EscapeControls,
 * with rows on both sides of each escaped range so that a shifted bound shows. The last test
 * covers AppendVisibleTextWithin, which adds to an existing string up to a length limit and
 * reports how much of the source it used.
 */
#include "common/VisibleTextUnit.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CaseName.h"

namespace {

using namespace std::string_literals;

struct TEscapeCase {
    std::string Description;
    std::string Text;
    // Controls that pass unescaped. With "\t\n" a tab and a line feed stay while CR still becomes
    // \x0D.
    std::string KeptControls;
    std::string Visible;
};

class VisibleTextTest : public testing::TestWithParam<TEscapeCase> {};

TEST_P(VisibleTextTest, ControlsAndBrokenUtf8BecomeEscapesAndEverythingElseStays)
{
    EXPECT_EQ(EscapeControls(GetParam().Text, GetParam().KeptControls), GetParam().Visible);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VisibleTextTest,
    testing::Values(
        TEscapeCase{"empty", "", "", ""}, TEscapeCase{"printable ASCII and backslash", "a \\x1B ~", "", "a \\x1B ~"},
        TEscapeCase{"Chinese with its trailing blank", "注销手牌成功 ", "", "注销手牌成功 "},
        TEscapeCase{"four-byte character", "\xF0\x9F\x98\x80", "", "\xF0\x9F\x98\x80"},
        TEscapeCase{"clear screen", "\x1B[2J", "", "\\x1B[2J"},
        TEscapeCase{"window title with BEL", "\x1B]0;pwned\x07", "", "\\x1B]0;pwned\\x07"},
        TEscapeCase{"a forged line", "ok\nResultCode: 500", "", "ok\\x0AResultCode: 500"},
        TEscapeCase{"NUL, TAB, CR, unit separator", "\0\t\r\x1F"s, "", "\\x00\\x09\\x0D\\x1F"},
        TEscapeCase{"kept controls pass, others do not", "a\tb\r\nc\x1B", "\t\n", "a\tb\\x0D\nc\\x1B"},
        TEscapeCase{"DEL", "a\x7F", "", "a\\x7F"},
        TEscapeCase{"C1 controls at both ends and CSI", "\xC2\x80\xC2\x9B\xC2\x9F", "", "\\u0080\\u009B\\u009F"},
        TEscapeCase{"NBSP after the C1 range stays", "\xC2\xA0", "", "\xC2\xA0"},
        TEscapeCase{"line and paragraph separators", "\xE2\x80\xA8\xE2\x80\xA9", "", "\\u2028\\u2029"},
        TEscapeCase{"their neighbours stay", "\xE2\x80\xA7\xE2\x80\xAF", "", "\xE2\x80\xA7\xE2\x80\xAF"},
        TEscapeCase{"zero-width space and direction marks, both ends", "\xE2\x80\x8B\xE2\x80\x8F", "",
                    "\\u200B\\u200F"},
        TEscapeCase{"neighbours of the zero-width marks stay", "\xE2\x80\x8A\xE2\x80\x90", "",
                    "\xE2\x80\x8A\xE2\x80\x90"},
        TEscapeCase{"direction embeddings and overrides, both ends", "\xE2\x80\xAA\xE2\x80\xAE", "", "\\u202A\\u202E"},
        TEscapeCase{"a right-to-left override disguising a name",
                    "invoice\xE2\x80\xAE"
                    "fdp.exe",
                    "", "invoice\\u202Efdp.exe"},
        TEscapeCase{"direction isolates, both ends", "\xE2\x81\xA6\xE2\x81\xA9", "", "\\u2066\\u2069"},
        TEscapeCase{"neighbours of the isolates stay", "\xE2\x81\xA5\xE2\x81\xAA", "", "\xE2\x81\xA5\xE2\x81\xAA"},
        TEscapeCase{"byte-order mark anywhere",
                    "\xEF\xBB\xBF"
                    "a\xEF\xBB\xBF",
                    "", "\\uFEFFa\\uFEFF"},
        TEscapeCase{"neighbours of the byte-order mark stay", "\xEF\xBB\xBE\xEF\xBC\x81", "",
                    "\xEF\xBB\xBE\xEF\xBC\x81"},
        TEscapeCase{"a lone C1 byte, as single-byte terminals read CSI",
                    "\x9B"
                    "2J",
                    "", "\\x9B2J"},
        TEscapeCase{"overlong slash", "\xC0\xAF", "", "\\xC0\\xAF"},
        TEscapeCase{"overlong three-byte form", "\xE0\x80\xAF", "", "\\xE0\\x80\\xAF"},
        TEscapeCase{"surrogate", "\xED\xA0\x80", "", "\\xED\\xA0\\x80"},
        TEscapeCase{"above U+10FFFF", "\xF4\x90\x80\x80", "", "\\xF4\\x90\\x80\\x80"},
        TEscapeCase{"truncated at the end", "\xE5\x86", "", "\\xE5\\x86"},
        TEscapeCase{"truncated before ASCII", "\xE5\x86x", "", "\\xE5\\x86x"},
        TEscapeCase{"bytes never in UTF-8", "\xFE\xFF", "", "\\xFE\\xFF"}),
    testsupport::NamedBy([](const TEscapeCase& c) { return c.Description; }));

TEST(VisibleTextWithin, StopsAtTheLimitWithoutCuttingAnEscapeOrACharacter)
{
    struct TCase {
        std::string Text;
        // Room for the visible text alone, in bytes; the call below adds one for the prefix.
        size_t Limit;
        std::string Visible;
        // Bytes of Text used, not bytes written: ESC counts as 1 here but takes 4 in the output.
        size_t Taken;
    };
    const TCase cases[] = {
        {"abcdef", 4, "abcd", 4},     {"ab\x1B", 4, "ab", 2},  // "\\x1B" would pass the limit
        {"ab\x1B", 6, "ab\\x1B", 3},                           // and fits exactly
        {"a张", 3, "a", 1},                                    // three bytes of UTF-8 do not fit in two
        {"a\xE2\x80\xAE", 6, "a", 1},                          // nor "\\u202E" in five
        {"\xFF\xFF", 5, "\\xFF", 1},  {"short", 100, "short", 5},
    };
    for (const TCase& c : cases) {
        // The prefix shows that the function appends and that the limit applies to the whole of
        // out.
        std::string out = "=";
        // For "ab\x1B" and Limit 4 the call gets 5: "=ab" is 3 bytes long, the escape would make
        // it 7, so it stops with 2 taken. With Limit 6 the call gets 7 and the escape just fits.
        EXPECT_EQ(AppendVisibleTextWithin(out, c.Text, {}, c.Limit + 1), c.Taken) << c.Text;
        EXPECT_EQ(out, "=" + c.Visible) << c.Text;
    }
}

}  // namespace
