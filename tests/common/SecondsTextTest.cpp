#include "common/SecondsTextUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(SecondsText, WholeSecondsAsBeforeAndPartsWithoutTrailingZeros)
{
    const std::vector<std::pair<milliseconds, std::string>> cases = {
        {milliseconds(0), "0"},          {milliseconds(1000), "1"},    {milliseconds(30000), "30"},
        {milliseconds(3600000), "3600"}, {milliseconds(300), "0.3"},   {milliseconds(250), "0.25"},
        {milliseconds(1), "0.001"},      {milliseconds(1050), "1.05"}, {milliseconds(61001), "61.001"},
        {milliseconds(-5), "0"},
    };
    for (const auto& [time, text] : cases)
        EXPECT_EQ(SecondsText(time), text) << time.count() << " ms";
}

}  // namespace
