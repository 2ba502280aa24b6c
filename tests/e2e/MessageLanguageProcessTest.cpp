// The language of kx720hand's own messages follows the locale: Chinese under every zh_* locale, English
// otherwise; always UTF-8. Each case runs the real program with its environment set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/LocaleEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

using Strings = std::vector<std::string>;

const std::string EnglishUsage = "Usage: kx720hand [--headless | --check] [--data-dir DIR | --user-data-dir]\n";
const std::string ChineseUsage = "用法：kx720hand [--headless | --check] [--data-dir DIR | --user-data-dir]\n";

// kx720hand run to its end with arguments, under the locale settings.
testsupport::TProgramRun RunUnder(const Strings& arguments, const Strings& settings)
{
    testsupport::TTempDir scratch;
    return testsupport::RunProgram(KX720HAND_EXECUTABLE, arguments, testsupport::LocaleEnvironment(settings),
                                   scratch.Dir());
}

TEST(MessageLanguageProcessTest, UsageErrorsInChineseAndEnglish)
{
    const struct {
        Strings Arguments;
        std::string English;
        std::string Chinese;
    } cases[] = {
        {{"--bogus"}, "kx720hand: unknown argument: --bogus\n", "kx720hand: 未知参数：--bogus\n"},
        {{"--data-dir"}, "kx720hand: --data-dir needs a directory\n", "kx720hand: --data-dir 需要指定一个目录\n"},
        {{"--user-data-dir", "--data-dir", "/srv"},
         "kx720hand: --data-dir and --user-data-dir exclude each other\n",
         "kx720hand: --data-dir 与 --user-data-dir 不能同时使用\n"},
    };
    for (const auto& c : cases) {
        for (const auto& [lang, expected] : {std::pair{"LANG=C.UTF-8", c.English + EnglishUsage},
                                             std::pair{"LANG=zh_CN.UTF-8", c.Chinese + ChineseUsage}}) {
            SCOPED_TRACE(lang + (" " + c.Arguments[0]));
            const auto run = RunUnder(c.Arguments, {lang});
            EXPECT_EQ(run.ExitCode, 2);
            EXPECT_EQ(run.Errors.substr(0, expected.size()), expected);
            EXPECT_EQ(run.Output, "");
        }
    }
}

TEST(MessageLanguageProcessTest, EveryChineseLocaleGetsChineseInUtf8AndEveryOtherEnglish)
{
    const struct {
        Strings Settings;
        bool Chinese;
    } cases[] = {
        {{"LANG=zh_CN.UTF-8"}, true},
        // The terminal's code set is not followed: the program's other texts and its log are UTF-8.
        {{"LANG=zh_CN.GB18030"}, true},
        // Not generated on this machine, and a territory without a catalogue of its own.
        {{"LANG=zh_TW.UTF-8"}, true},
        {{"LANG=C.UTF-8", "LC_MESSAGES=zh_CN.UTF-8"}, true},
        {{"LANG=C"}, false},
        {{}, false},
        {{"LANG=en_US.UTF-8"}, false},
        {{"LANG=zh_CN.UTF-8", "LC_ALL=C.UTF-8"}, false},
        {{"LANG=zh_CN.UTF-8", "LC_MESSAGES=en_GB.UTF-8"}, false},
        {{"LANG=zh_CN.UTF-8", "LANGUAGE=en"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Settings));
        const std::string expected = c.Chinese ? "kx720hand: 未知参数：--bogus\n" + ChineseUsage
                                               : "kx720hand: unknown argument: --bogus\n" + EnglishUsage;
        const auto refused = RunUnder({"--bogus"}, c.Settings);
        EXPECT_EQ(refused.Errors.substr(0, expected.size()), expected);
        const auto help = RunUnder({"--help"}, c.Settings);
        EXPECT_EQ(help.ExitCode, 0);
        EXPECT_TRUE(help.Output.starts_with(c.Chinese ? ChineseUsage : EnglishUsage)) << help.Output;
    }
}

}  // namespace
