/*
 * Checks that numbered placeholders are replaced by arguments, both from a vector of texts and
 * from mixed texts and integers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/TranslationUnit.h"

namespace {

TEST(FormatTest, PutsArgumentsWhereTheirNumbersStand)
{
    // Inserted text is not searched again: with "%2" and "%1" as arguments, "%1 then %2" gives "%2
    // then %1". A placeholder without an argument, such as %3 with two arguments, stays as
    // written.
    const struct {
        const char* Pattern;
        std::vector<std::string> Arguments;
        const char* Expected;
    } cases[] = {
        {"data directory %1 is not writable (%2)",
         {"/srv/", "Permission denied"},
         "data directory /srv/ is not writable (Permission denied)"},
        {"%2 的 %1", {"a", "b"}, "b 的 a"},
        {"%1%1", {"x"}, "xx"},
        {"%1 and %3", {"a", "b"}, "a and %3"},
        {"100% sure, %0, %a, %", {"x"}, "100% sure, %0, %a, %"},
        {"%1 then %2", {"%2", "%1"}, "%2 then %1"},
        {"", {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatArguments(c.Pattern, c.Arguments), c.Expected) << c.Pattern;
}

TEST(FormatTest, TakesTextsAndIntegers)
{
    const std::string dir = "/var/lib/kx720hand/";
    EXPECT_EQ(Format("%1 warnings in %2 (line %3)", 2u, dir, -5), "2 warnings in /var/lib/kx720hand/ (line -5)");
    // A uint16_t has to come out as a number.
    EXPECT_EQ(Format("port %1", static_cast<uint16_t>(8886)), "port 8886");
}

}  // namespace
