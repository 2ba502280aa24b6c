// The shipped udev rule gives the desk user the device the library opens: the USB ids it matches are the
// library's (reader/shared/ReaderUsbIds.h), written as sysfs writes them, since udev compares them as text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "reader/shared/ReaderUsbIds.h"

namespace {

// Four lower-case hexadecimal digits, as idVendor and idProduct read in sysfs.
std::string SysfsId(uint16_t id)
{
    char text[5];
    std::snprintf(text, sizeof(text), "%04x", unsigned{id});
    return text;
}

std::vector<std::string> RuleFileLines()
{
    std::ifstream file(KX720_UDEV_RULE_FILE);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

TEST(UdevRuleTest, MatchesTheLibrarysUsbIdsAsSysfsWritesThem)
{
    const std::vector<std::string> lines = RuleFileLines();
    ASSERT_FALSE(lines.empty()) << KX720_UDEV_RULE_FILE;
    const std::string vendor = "ATTRS{idVendor}==\"" + SysfsId(kx720::ReaderVendorId) + "\"";
    const std::string product = "ATTRS{idProduct}==\"" + SysfsId(kx720::ReaderProductId) + "\"";
    int rules = 0;
    for (const std::string& line : lines) {
        if (line.empty() || line.starts_with('#'))
            continue;
        ++rules;
        EXPECT_NE(line.find(vendor), std::string::npos) << line;
        EXPECT_NE(line.find(product), std::string::npos) << line;
    }
    EXPECT_GE(rules, 1);
}

TEST(UdevRuleTest, ItsCommentNamesTheSameIds)
{
    // "vvvv:pppp" as lsusb lists a device: the installer compares the comment with what lsusb shows, so one left
    // behind by a change of ids misleads.
    const std::regex idPair("\\b[0-9A-Fa-f]{4}:[0-9A-Fa-f]{4}\\b");
    const std::string expected = SysfsId(kx720::ReaderVendorId) + ":" + SysfsId(kx720::ReaderProductId);
    int pairs = 0;
    for (const std::string& line : RuleFileLines())
        for (auto match = std::sregex_iterator(line.begin(), line.end(), idPair); match != std::sregex_iterator();
             ++match, ++pairs)
            EXPECT_EQ(match->str(), expected) << line;
    EXPECT_GE(pairs, 1);
}

}  // namespace
