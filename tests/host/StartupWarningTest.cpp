/*
 * Feeds lists of startup warnings to StartupWarningSummary and compares the one-line result.
 * Option warnings are counted, while the other kinds become fixed phrases, and an empty list gives
 * an empty text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/StartupWarningUnit.h"

namespace {

using TKind = TStartupWarning::TKind;

TEST(StartupWarningTest, SummaryCountsOptionWarningsAndNamesEveryOtherKindOnce)
{
    // The order of phrases is fixed and does not follow the list: Http before Reader still gives
    // the reader first, and the option count leads even when its warning comes last. Two Reader
    // entries give one phrase, two Option entries give "2 configuration warnings" with the plural.
    const struct {
        std::vector<TKind> Kinds;
        const char* Summary;
    } cases[] = {
        {{}, ""},
        {{TKind::Option}, "1 configuration warning"},
        {{TKind::Reader, TKind::Option, TKind::Option}, "2 configuration warnings, reader unavailable"},
        {{TKind::DataDirectory, TKind::RecordStore}, "data directory needs attention, door-lock record store not open"},
        {{TKind::Reader, TKind::Reader}, "reader unavailable"},
        {{TKind::VirtualReader, TKind::Option}, "1 configuration warning, virtual reader in use"},
        {{TKind::Http, TKind::Reader}, "reader unavailable, HTTP endpoint not listening"},
        {{TKind::Option, TKind::DataDirectory, TKind::RecordStore, TKind::Reader},
         "1 configuration warning, data directory needs attention, door-lock record store not open, reader unavailable"},
        {{TKind::Register, TKind::Reader}, "reader unavailable, hand register not written"},
    };
    for (const auto& c : cases) {
        std::vector<TStartupWarning> warnings;
        for (TKind kind : c.Kinds)
            warnings.push_back({kind, "a line"});
        EXPECT_EQ(StartupWarningSummary(warnings), c.Summary);
    }
}

}  // namespace
