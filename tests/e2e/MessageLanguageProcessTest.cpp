// The language of kx720hand's own messages follows the locale: Chinese under every zh_* locale, English
// otherwise; always UTF-8. Each case runs the real program with its environment set.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/LocaleEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using Strings = std::vector<std::string>;

// The tests use this line in two places: after the error line on standard error, and as the start
// of what --help prints on standard output.
const std::string EnglishUsage = "Usage: kx720hand [--headless | --check] [--data-dir DIR | --user-data-dir]\n";
const std::string ChineseUsage = "用法：kx720hand [--headless | --check] [--data-dir DIR | --user-data-dir]\n";

// kx720hand run to its end with arguments, under the locale settings.
testsupport::TProgramRun RunUnder(const Strings& arguments, const Strings& settings)
{
    // Each run gets a fresh directory, which lives until RunProgram has returned.
    testsupport::TTempDir scratch;
    return testsupport::RunProgram(KX720HAND_EXECUTABLE, arguments, testsupport::LocaleEnvironment(settings),
                                   scratch.Dir());
}

TEST(MessageLanguageProcessTest, UsageErrorsInChineseAndEnglish)
{
    // Each case holds the error line alone; the usage line of the same language is added in the
    // loop.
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
        // Both languages run for each case, so a message missing from the catalogue shows up as
        // English text in the Chinese run.
        for (const auto& [lang, expected] : {std::pair{"LANG=C.UTF-8", c.English + EnglishUsage},
                                             std::pair{"LANG=zh_CN.UTF-8", c.Chinese + ChineseUsage}}) {
            // The parentheses make " " + c.Arguments[0] a std::string first; lang + " " would add
            // two pointers and not compile.
            SCOPED_TRACE(lang + (" " + c.Arguments[0]));
            const auto run = RunUnder(c.Arguments, {lang});
            EXPECT_EQ(run.ExitCode, 2);
            // Compares the start only, so text after the usage line is free to change. A shorter
            // output fails, because substr then returns less than expected.
            EXPECT_EQ(run.Errors.substr(0, expected.size()), expected);
            EXPECT_EQ(run.Output, "");
        }
    }
}

TEST(MessageLanguageProcessTest, EveryChineseLocaleGetsChineseInUtf8AndEveryOtherEnglish)
{
    // The cases follow the usual order of precedence: LC_ALL over LC_MESSAGES over LANG. With
    // LANG=zh_CN.UTF-8 and LC_ALL=C.UTF-8 the result is English. LANGUAGE can still change the
    // choice inside a Chinese locale, as the last case shows with LANGUAGE=en.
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
        // The error goes to standard error and the help to standard output, so both paths are
        // checked under each setting.
        const auto refused = RunUnder({"--bogus"}, c.Settings);
        EXPECT_EQ(refused.Errors.substr(0, expected.size()), expected);
        const auto help = RunUnder({"--help"}, c.Settings);
        EXPECT_EQ(help.ExitCode, 0);
        EXPECT_TRUE(help.Output.starts_with(c.Chinese ? ChineseUsage : EnglishUsage)) << help.Output;
    }
}

// The lines of text, each without its line end.
Strings Lines(const std::string& text)
{
    Strings lines;
    std::istringstream stream(text);
    // getline drops the line end and gives no extra line for a final one: "a\nb\n" becomes two
    // lines, "a\n\nb" three with an empty one in the middle, and empty text none.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// dir + "yyyymmdd.LOG" of today's local date.
std::string TodaysDayLog(const std::string& dir)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Local time, not UTC: near midnight the two can name different days, and the expected file
    // name would then differ.
    localtime_r(&now, &local);
    // Eight digits and ".LOG" make 12 characters, 13 with the terminating zero, so 16 bytes are
    // enough.
    char name[16];
    std::strftime(name, sizeof name, "%Y%m%d.LOG", &local);
    // dir must already end in a slash, as the callers' directory does; nothing is put between the
    // two parts.
    return dir + name;
}

// Setting is passed to the program as its environment and also labels the failure trace; Chinese
// selects the column of TLine to compare with.
struct TLanguage {
    const char* Setting;
    bool Chinese;
};

constexpr TLanguage Languages[] = {{"LANG=C.UTF-8", false}, {"LANG=zh_CN.UTF-8", true}};

// One expected line per language; Prefix: the line goes on with a reason of the operating system's.
struct TLine {
    std::string English;
    std::string Chinese;
    // Defaults to false, so an entry that must match in full needs just its two texts.
    bool Prefix = false;
};

// Compares text line by line with one language's column of expected, order included. The count is
// checked first because the loop uses one index for both lists. A failed ASSERT leaves this
// function alone, so the caller goes on with its next language.
void ExpectLines(const std::string& text, const std::vector<TLine>& expected, bool chinese)
{
    const Strings lines = Lines(text);
    ASSERT_EQ(lines.size(), expected.size()) << text;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& want = chinese ? expected[i].Chinese : expected[i].English;
        // The reason's wording belongs to the system and is not compared, but it must be there: a
        // line that stops right after "cannot connect: " fails.
        if (expected[i].Prefix)
            EXPECT_TRUE(lines[i].starts_with(want) && lines[i].size() > want.size()) << lines[i];
        else
            EXPECT_EQ(lines[i], want);
    }
}

// --check with a bad integer key, a taken port and no reader: every line in the language of the locale,
// the line marks and keys as they are, exit code 1.
TEST(MessageLanguageProcessTest, CheckLinesInChineseAndEnglish)
{
    testsupport::TTempDir dataDir;
    // Holds its port until the test ends, so the runs in both languages find it taken.
    const testsupport::TPortBlocker taken;
    const std::string port = std::to_string(taken.Port());
    std::ofstream(dataDir.Dir() + "Option.ini") << "[SysOption]\nHandPortNo=" << port
                                                << "\n[HandOption]\nCurrentCardNo=12x\n[Server]\n"
                                                   "ListenAddress=127.0.0.1\n[Http]\nEnabled=0\n";
    const std::string dir = dataDir.Dir();
    // Nothing creates this socket, so the search for a reader has to fail.
    const std::string noReader = dataDir.Dir() + "none.sock";
    const std::string dayLog = TodaysDayLog(dir);
    // In the order of the output. The closing count covers the FAIL lines and not the notes: the
    // bad key, the taken port and the missing reader make 3. The port line has the same Chinese
    // text in both columns because it is expected untranslated under either locale.
    const std::vector<TLine> expected = {
        {"kx720hand " KX720_VERSION " --check, data directory " + dir,
         "kx720hand " KX720_VERSION " --check, 数据目录 " + dir},
        {"ok    " + dir + "Option.ini read", "ok    " + dir + "Option.ini 已读取"},
        {"FAIL  Option.ini [HandOption] CurrentCardNo=12x (line 4) is not an integer, so 1 is used",
         "FAIL  Option.ini [HandOption] CurrentCardNo=12x（第 4 行）不是整数，因此使用 1"},
        {"ok    data directory " + dir + " is writable", "ok    数据目录 " + dir + " 可写"},
        {"ok    today's day log " + dayLog + " has no entry yet; its ceiling is 256 MB",
         "ok    今天的日志 " + dayLog + " 还没有条目；上限为 256 MB"},
        {"ok    the door-lock record store " + dir + "Client.db does not exist yet: the first start creates it",
         "ok    门锁记录库 " + dir + "Client.db 还不存在：第一次启动时创建"},
        {"FAIL  无法在127.0.0.1 端口 " + port + " 上监听: ", "FAIL  无法在127.0.0.1 端口 " + port + " 上监听: ", true},
        {"note  KX720_VIRTUAL_READER is set: the reader is the virtual reader at " + noReader +
             ", no reader hardware is used",
         "note  已设置 KX720_VIRTUAL_READER：读卡器是位于 " + noReader + " 的虚拟读卡器，不使用读卡器硬件"},
        {"FAIL  no KX720 reader found: nothing at " + noReader + " (KX720_VIRTUAL_READER)",
         "FAIL  未找到 KX720 读卡器：" + noReader + " 处没有读卡器（KX720_VIRTUAL_READER）"},
        {"note  the administrator password is still the initial one: change it in the window (更改管理员密码)",
         "note  管理员密码仍是初始密码：请在窗口中更改（更改管理员密码）"},
        {"3 problems found", "发现 3 个问题"},
    };
    // Both runs use the same data directory and the same expected lines. The second still expects
    // no day log entry and no Client.db, so this also shows that --check leaves neither behind.
    for (const auto& language : Languages) {
        SCOPED_TRACE(language.Setting);
        const auto run =
            RunUnder({"--check", "--data-dir", dataDir.Dir()}, {language.Setting, "KX720_VIRTUAL_READER=" + noReader});
        EXPECT_EQ(run.ExitCode, 1);
        ExpectLines(run.Output, expected, language.Chinese);
    }
}

// A data directory that cannot be written to, in a way that holds for root too: the path is a file.
TEST(MessageLanguageProcessTest, UnusableDataDirectoryInChineseAndEnglish)
{
    testsupport::TTempDir scratch;
    // Passed without a final slash, while the expected messages show one: the program adds it to
    // the directory it is given.
    const std::string file = scratch.Dir() + "not-a-directory";
    std::ofstream(file) << "x";
    for (const auto& language : Languages) {
        SCOPED_TRACE(language.Setting);
        const auto check = RunUnder({"--check", "--data-dir", file}, {language.Setting});
        EXPECT_EQ(check.ExitCode, 1);
        // Three lines in all: the check ends at the missing directory instead of going on to the
        // port and the reader.
        ExpectLines(check.Output,
                    {{"kx720hand " KX720_VERSION " --check, data directory " + file + "/",
                      "kx720hand " KX720_VERSION " --check, 数据目录 " + file + "/"},
                     {"FAIL  data directory " + file + "/ does not exist", "FAIL  数据目录 " + file + "/ 不存在"},
                     {"1 problem found", "发现 1 个问题"}},
                    language.Chinese);
        // The same condition met at a real start is one line on standard error, not a report on
        // standard output. The exit code is 1, unlike the 2 of a usage error.
        const auto headless = RunUnder({"--headless", "--data-dir", file}, {language.Setting});
        EXPECT_EQ(headless.ExitCode, 1);
        ExpectLines(
            headless.Errors,
            {{"kx720hand: data directory does not exist: " + file + "/", "kx720hand: 数据目录不存在：" + file + "/"}},
            language.Chinese);
    }
}

// kx720-pms refused, timed out and called wrongly; kx720-virtual-reader called wrongly.
TEST(MessageLanguageProcessTest, ToolMessagesInChineseAndEnglish)
{
    testsupport::TTempDir scratch;
    // Connections to this port are set up by the kernel but never answered, so the client has to
    // reach its own time limit.
    const testsupport::TPortBlocker silent;
    const std::string silentPort = std::to_string(silent.Port());
    // No process listens here, so the connection is refused at once and the 5 seconds of that case
    // are not used up.
    const std::string freePort = std::to_string(testsupport::FreePort());
    // An empty SecondLine means that one line is compared. Arguments needs at least two entries,
    // because the trace below uses the first two.
    const struct {
        std::string Program;
        Strings Arguments;
        int ExitCode;
        TLine FirstLine;
        TLine SecondLine;
    } cases[] = {
        {PMS_CLIENT_EXECUTABLE,
         {"read", "--port", freePort, "--timeout", "5"},
         2,
         {"kx720-pms: 127.0.0.1:" + freePort + ": cannot connect: ",
          "kx720-pms: 127.0.0.1:" + freePort + ": 无法连接：", true},
         {}},
        {PMS_CLIENT_EXECUTABLE,
         {"read", "--port", silentPort, "--timeout", "1"},
         2,
         {"kx720-pms: 127.0.0.1:" + silentPort + ": no answer within the time limit",
          "kx720-pms: 127.0.0.1:" + silentPort + ": 在时限内没有应答"},
         {}},
        {PMS_CLIENT_EXECUTABLE,
         {"read", "--port", "abc"},
         2,
         {"kx720-pms: --port needs a positive whole number, not 'abc'",
          "kx720-pms: --port 需要一个正整数，而不是“abc”"},
         {"Usage: kx720-pms issue|read|erase [--host H] [--port P] [--timeout S] [--raw]",
          "用法：kx720-pms issue|read|erase [--host H] [--port P] [--timeout S] [--raw]"}},
        {VIRTUAL_READER_EXECUTABLE,
         {"--tag", "12"},
         2,
         {"--socket or --listen is required", "必须指定 --socket 或 --listen"},
         {"usage: kx720-virtual-reader --socket PATH | --listen HOST:PORT [options]",
          "用法：kx720-virtual-reader --socket PATH | --listen HOST:PORT [选项]"}},
    };
    for (const auto& c : cases) {
        for (const auto& language : Languages) {
            SCOPED_TRACE(std::string(language.Setting) + " " + c.Arguments[0] + " " + c.Arguments[1]);
            const auto run = testsupport::RunProgram(c.Program, c.Arguments,
                                                     testsupport::LocaleEnvironment({language.Setting}), scratch.Dir());
            EXPECT_EQ(run.ExitCode, c.ExitCode);
            EXPECT_EQ(run.Output, "");
            Strings lines = Lines(run.Errors);
            const size_t expectedLines = c.SecondLine.English.empty() ? 1 : 2;
            // Must come before resize, which would otherwise fill up a short output with empty
            // lines and hide that something is missing.
            ASSERT_GE(lines.size(), expectedLines) << run.Errors;
            // Drops what follows the compared lines, such as the rest of a usage text, because
            // ExpectLines demands an exact number of lines.
            lines.resize(expectedLines);
            // ExpectLines takes text and splits it itself, so the kept lines are joined again.
            std::string head;
            for (const std::string& line : lines)
                head += line + "\n";
            ExpectLines(head,
                        expectedLines == 1 ? std::vector<TLine>{c.FirstLine}
                                           : std::vector<TLine>{c.FirstLine, c.SecondLine},
                        language.Chinese);
        }
    }
}

}  // namespace
