/*
 * Checks that a message printed to a stream keeps its shape whatever bytes it holds. Each row is
 * printed to a string stream and the whole output compared, including the line feed that PrintLine
 * adds. Control characters and broken UTF-8 come out as visible escapes, while TAB and Chinese
 * text pass.
 */
#include "common/VisibleMessageUnit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/CaseName.h"

namespace {

struct TMessageCase {
    std::string Description;
    std::string Text;
    std::string Printed;  // what PrintLine writes
};

class VisibleMessageTest : public testing::TestWithParam<TMessageCase> {};

TEST_P(VisibleMessageTest, PrintedLineCannotForgeALineOrCommandTheTerminal)
{
    std::ostringstream out;
    PrintLine(out, GetParam().Text);
    EXPECT_EQ(out.str(), GetParam().Printed);
}

// A line feed inside the text is kept but followed by a TAB, so "no\r\nkx720hand" becomes no\x0D,
// a new line and an indented kx720hand that cannot pass for a message of its own. A text ending in
// a line feed therefore prints an extra line with just the TAB.
INSTANTIATE_TEST_SUITE_P(
    Table, VisibleMessageTest,
    testing::Values(TMessageCase{"plain", "ok    hand port 8886 can be bound", "ok    hand port 8886 can be bound\n"},
                    TMessageCase{"Chinese and TAB stay", "无法在端口\t上监听", "无法在端口\t上监听\n"},
                    TMessageCase{"a database server's forged result line",
                                 "FAIL  the door-lock record store cannot be opened: no\r\nkx720hand: all well",
                                 "FAIL  the door-lock record store cannot be opened: no\\x0D\n\tkx720hand: all well\n"},
                    TMessageCase{"a lone CR cannot overwrite the line", "ok\rFAIL", "ok\\x0DFAIL\n"},
                    TMessageCase{"ESC and BEL of a bad entry", "kx720hand: warning: which admits no peer: \x1B]0;x\x07",
                                 "kx720hand: warning: which admits no "
                                 "peer: \\x1B]0;x\\x07\n"},
                    TMessageCase{"C1 control and broken UTF-8",
                                 "a\xC2\x9B"
                                 "2J\xFF",
                                 "a\\u009B2J\\xFF\n"},
                    TMessageCase{"a line feed at the end", "done\n", "done\n\t\n"}),
    testsupport::NamedBy([](const TMessageCase& c) { return c.Description; }));

}  // namespace
