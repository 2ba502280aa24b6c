#include "admin/LogFileUnit.h"

#include "admin/SysOptionUnit.h"

#include "tests/support/FileConditions.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeZone.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <regex>
#include <set>
#include <thread>
#include <utility>

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::TTimeZone;
using testsupport::WriteFile;

namespace {

// In this grammar "." matches neither CR nor LF, so a full match also proves that the text holds
// no line break.
const std::regex StampedLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .*)");

// Uses the time zone in force at the call, so a test must set its TTimeZone first. The result has
// to fit in 64 bytes with its terminator, or strftime leaves the buffer unspecified.
std::string Format(std::time_t when, const char* format)
{
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// Splits at CR LF only; a lone CR or LF stays inside its line. Text after the last CR LF is
// dropped from the result but reported as a failure, while an empty text gives no lines and
// passes, since start and size are both 0.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the file does not end with CR LF";
    return lines;
}

class LogFileTest : public testing::Test {
protected:
    TTempDir Dir;
    TSysOption Options{Dir.File("Option.ini")};
    std::string FileName = Dir.File("20080305.LOG");
    // A second later at every call: the log looks its file up by name at most once a second.
    std::time_t Ticks = std::time(nullptr);
    TLogFile::TClock EverySecond = [this] { return Ticks++; };
};

}  // namespace

TEST_F(LogFileTest, EntryIsLocalTimeStampTextAndCrLf)
{
    // POSIX zone strings count westwards, so "CST-8" is eight hours ahead of UTC.
    TTimeZone shanghai("CST-8");
    TLogFile log(FileName, Options);
    // The second may change while the entry is written, so its stamp is held between two clock
    // readings. Comparing them as strings works because the fields have fixed widths and run from
    // year to second.
    const std::time_t before = std::time(nullptr);
    log.AddLine("端口打开成功");
    const std::time_t after = std::time(nullptr);

    const std::string content = ReadFile(FileName);
    // 20 is the 19-character stamp and its blank, 2 is the CR LF; size() counts UTF-8 bytes, not
    // characters. The check is fatal because the substr calls below need that length.
    ASSERT_EQ(content.size(), 20 + std::string("端口打开成功").size() + 2);
    const std::string stamp = content.substr(0, 20);
    EXPECT_GE(stamp, Format(before, "%Y-%m-%d %H:%M:%S "));
    EXPECT_LE(stamp, Format(after, "%Y-%m-%d %H:%M:%S "));
    EXPECT_EQ(content.substr(20), "端口打开成功\r\n");
    EXPECT_EQ(log.FileName(), FileName);
}

TEST_F(LogFileTest, PrintableTextIsWrittenUnchangedEveryLineBreakIsFollowedByATabAndControlsAreEscaped)
{
    struct TCase {
        std::string Description;
        std::string Text;
        std::string Written;  // what follows the stamp, before the entry's CR LF
    };
    // Some literals are split because a hex escape would swallow the hex digits that follow it,
    // and the NUL case passes its length, 7, because the text would otherwise end at the NUL. The
    // overlong case spells U+001B as C0 9B and U+009B as E0 82 9B; ED A0 80 is a surrogate and F4
    // 90 80 80 lies past U+10FFFF, so each of their bytes is escaped singly.
    const std::vector<TCase> cases = {
        {"Empty", "", ""},
        {"CrLf", "收到消息: \r\n<Request type=\"ReadHand\"/>", "收到消息: \r\n\t<Request type=\"ReadHand\"/>"},
        {"ForgedStampAfterCrLf", "x\r\n2026-01-01 00:00:00 配对手牌码发手牌成功,卡号为:DEADBEEF",
         "x\r\n\t2026-01-01 00:00:00 配对手牌码发手牌成功,卡号为:DEADBEEF"},
        {"LoneLf", "a\nb", "a\n\tb"},
        {"LoneCr", "a\rb", "a\r\tb"},
        {"LfCrIsTwoBreaks", "a\n\rb", "a\n\t\r\tb"},
        {"TrailingBreak", "a\r\n", "a\r\n\t"},
        {"BlanksKept", "  padded\t", "  padded\t"},
        {"ChineseAndEmoji", "配对手牌码发手牌成功,卡号为:0A1B2C3D 😀", "配对手牌码发手牌成功,卡号为:0A1B2C3D 😀"},
        {"PrintableNeighboursOfTheEscaped", "\x20 \x7e \xc2\xa0 \xe2\x80\xa7 \\x1B",
         "\x20 \x7e \xc2\xa0 \xe2\x80\xa7 \\x1B"},
        {"EscClearsTheScreen", "\x1b[2J\x1b[H", "\\x1B[2J\\x1B[H"},
        {"OscTitleEndedByBel", "\x1b]0;pwned\x07", "\\x1B]0;pwned\\x07"},
        {"EscAfterALineBreak", "a\r\n\x1b[31mred", "a\r\n\t\\x1B[31mred"},
        {"NulBackspaceFormFeedVerticalTab", std::string("nul\0\b\f\v", 7), "nul\\x00\\x08\\x0C\\x0B"},
        {"Del", "rub\x7fout", "rub\\x7Fout"},
        {"C1ControlsInUtf8",
         "\xc2\x80 \xc2\x85 \xc2\x9b"
         "31m \xc2\x9d"
         "0;x\xc2\x9c \xc2\x9f",
         "\\u0080 \\u0085 \\u009B31m \\u009D0;x\\u009C \\u009F"},
        {"LineAndParagraphSeparators",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9"
         "c",
         "a\\u2028b\\u2029c"},
        {"InvalidUtf8BytesOneByOne",
         "\xff\xfe \x9b"
         "1m \xe7\xab",
         "\\xFF\\xFE \\x9B1m \\xE7\\xAB"},
        {"OverlongAndSurrogateForms", "\xc0\x9b \xe0\x82\x9b \xed\xa0\x80 \xf4\x90\x80\x80",
         "\\xC0\\x9B \\xE0\\x82\\x9B \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Description);
        // Entries are appended, so the previous case's file has to go before the exact comparison
        // below.
        std::filesystem::remove(FileName);
        TLogFile(FileName, Options).AddLine(c.Text);
        const std::string content = ReadFile(FileName);
        ASSERT_GE(content.size(), 22u);
        // Only the stamp is matched, with a stand-alone "x" as text, because the real text may
        // contain breaks that the pattern rejects.
        EXPECT_TRUE(std::regex_match(content.substr(0, 20) + "x", StampedLine)) << content;
        EXPECT_EQ(content.substr(20), c.Written + "\r\n");
    }
}

TEST_F(LogFileTest, WriteLogOffCreatesNothingAndIsReadOnEveryCall)
{
    TLogFile log(FileName, Options);
    // Changed after the log was built, so a log that copied the option in its constructor would
    // fail here.
    Options.WriteLog = false;
    log.AddLine("lost");
    EXPECT_FALSE(std::filesystem::exists(FileName));

    Options.WriteLog = true;
    log.AddLine("kept");
    const std::vector<std::string> lines = Lines(ReadFile(FileName));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(20), "kept");
}

TEST_F(LogFileTest, SecondStartOfTheDayAppendsToTheSameFile)
{
    // The earlier run's line must survive, and each temporary log below plays one start of the
    // program; opening with truncation would leave one line instead of three.
    WriteFile(FileName, "2008-03-05 08:00:00 earlier run\r\n");
    TLogFile(FileName, Options).AddLine("first start");
    TLogFile(FileName, Options).AddLine("second start");

    const std::vector<std::string> lines = Lines(ReadFile(FileName));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "2008-03-05 08:00:00 earlier run");
    EXPECT_EQ(lines[1].substr(20), "first start");
    EXPECT_EQ(lines[2].substr(20), "second start");
}

TEST_F(LogFileTest, ConcurrentEntriesAreEachWrittenWhole)
{
    // Both threads share one log object. An entry is its thread's letter, a number and 200 more of
    // that letter, long enough that interleaved writes would show as a text missing from the set.
    constexpr int PerThread = 2000;
    TLogFile log(FileName, Options);
    const auto writer = [&log](char thread) {
        for (int i = 0; i < PerThread; ++i)
            log.AddLine(std::string(1, thread) + std::to_string(i) + std::string(200, thread));
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();

    const std::vector<std::string> lines = Lines(ReadFile(FileName));
    ASSERT_EQ(lines.size(), 2u * PerThread);
    std::set<std::string> texts;
    for (const std::string& line : lines) {
        ASSERT_TRUE(std::regex_match(line, StampedLine)) << line;
        texts.insert(line.substr(20));
    }
    // There are exactly 4000 lines and 4000 different expected texts, so finding each of them also
    // rules out duplicates and strays.
    for (char thread : {'a', 'b'})
        for (int i = 0; i < PerThread; ++i)
            EXPECT_TRUE(texts.count(std::string(1, thread) + std::to_string(i) + std::string(200, thread)));
}

TEST_F(LogFileTest, WriteFailuresAreAbsorbedAndNeverKeepTheFileOpen)
{
    std::filesystem::create_directory(Dir.File("dir.LOG"));
    // Counted after the setup and compared after three failed writes. Each log is a temporary that
    // is gone at the end of its statement, so a higher count means that a failure path left a
    // descriptor open.
    const size_t descriptorsBefore = testsupport::OpenDescriptorCount();
    TLogFile(Dir.File("missing/20080305.LOG"), Options).AddLine("no directory");
    TLogFile(Dir.File("dir.LOG"), Options).AddLine("name taken by a directory");
    {
        // The block ends the limit before the last entry of the test, which must succeed.
        testsupport::TFileSizeLimit diskFull(0);
        TLogFile(FileName, Options).AddLine("disk full");
    }
    EXPECT_EQ(testsupport::OpenDescriptorCount(), descriptorsBefore);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("missing")));
    EXPECT_EQ(ReadFile(FileName), "") << "an entry that could not be written must not appear partly";

    TLogFile(FileName, Options).AddLine("after the failures");
    EXPECT_EQ(Lines(ReadFile(FileName)).size(), 1u);
}

TEST_F(LogFileTest, EntryCutShortByAFullDiskLeavesNoFragment)
{
    TLogFile log(FileName, Options);
    log.AddLine("before");
    const std::string before = ReadFile(FileName);
    {
        // Leaves room for ten bytes, half a stamp: the first entry takes 20 + 6 + 2 = 28 bytes, so
        // the limit is 38. The write can start but not finish, and the file must return to its 28
        // bytes, or the next entry would be glued to the fragment.
        testsupport::TFileSizeLimit diskFull(before.size() + 10);
        log.AddLine("返回数据:<DoorResponse result=\"200\"/>");
    }
    EXPECT_EQ(ReadFile(FileName), before);

    log.AddLine("after");
    const std::vector<std::string> lines = Lines(ReadFile(FileName));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(20), "after");
}

TEST_F(LogFileTest, ReadOnlyDirectoryIsAbsorbed)
{
    if (!testsupport::PermissionsApply())
        GTEST_SKIP() << "root ignores directory permissions";
    ::chmod(Dir.Path().c_str(), 0555);
    EXPECT_NO_THROW(TLogFile(FileName, Options).AddLine("lost"));
    EXPECT_FALSE(std::filesystem::exists(FileName));
}

TEST_F(LogFileTest, ANewFileHonoursTheUmask)
{
    // Each pair is a umask and the mode that 0666 leaves under it, for example 0666 & ~027 = 0640.
    for (const auto& [umask, expected] : {std::pair<mode_t, mode_t>{022, 0644}, {027, 0640}, {077, 0600}}) {
        SCOPED_TRACE(umask);
        // The umask acts only when a file is created, so each round needs a new one.
        std::filesystem::remove(FileName);
        testsupport::TUmask mask(umask);
        TLogFile(FileName, Options).AddLine("entry");
        EXPECT_EQ(testsupport::PermissionBits(FileName), expected);
    }
}

TEST_F(LogFileTest, ASymbolicLinkInTheLogsPlaceIsNeverFollowed)
{
    const std::string target = Dir.File("elsewhere.txt");
    WriteFile(target, "kept\n");
    std::filesystem::create_symlink(target, FileName);
    TLogFile log(FileName, Options);
    // The problem can be asked for before any entry is written, and its text names the path. An
    // empty string means no problem, which includes a path where nothing stands yet, as checked
    // further down.
    EXPECT_NE(log.PlaceProblem().find(FileName), std::string::npos) << log.PlaceProblem();

    EXPECT_NO_THROW(log.AddLine("refused"));
    EXPECT_EQ(ReadFile(target), "kept\n");
    // The link is left in place rather than replaced by a file; the same log object writes again
    // once somebody removes it.
    EXPECT_TRUE(std::filesystem::is_symlink(FileName));

    std::filesystem::remove(FileName);
    EXPECT_EQ(log.PlaceProblem(), "");
    log.AddLine("written");
    EXPECT_EQ(Lines(ReadFile(FileName)).size(), 1u);
}

TEST_F(LogFileTest, AFileRemovedRenamedOrSwappedForALinkMeanwhileIsNeverWrittenAgain)
{
    TLogFile log(FileName, Options, 0, EverySecond);
    log.AddLine("first");
    std::filesystem::rename(FileName, Dir.File("20080305.LOG.1"));
    log.AddLine("after the rename");
    EXPECT_EQ(Lines(ReadFile(Dir.File("20080305.LOG.1"))).size(), 1u);
    ASSERT_EQ(Lines(ReadFile(FileName)).size(), 1u);
    EXPECT_EQ(Lines(ReadFile(FileName))[0].substr(20), "after the rename");

    std::filesystem::remove(FileName);
    log.AddLine("after the removal");
    ASSERT_EQ(Lines(ReadFile(FileName)).size(), 1u);
    EXPECT_EQ(Lines(ReadFile(FileName))[0].substr(20), "after the removal");

    const std::string target = Dir.File("elsewhere.txt");
    WriteFile(target, "kept\n");
    std::filesystem::remove(FileName);
    std::filesystem::create_symlink(target, FileName);
    log.AddLine("refused");
    EXPECT_EQ(ReadFile(target), "kept\n");
}

TEST(LogFileName, IsTheLocalStartDayInTheDataDirectory)
{
    TTimeZone zone("UTC-14");  // far from UTC, so a local date taken as UTC would show
    const std::time_t before = std::time(nullptr);
    const std::string withSlash = TLogFile::DayFileName("/srv/kx720/");
    const std::string withoutSlash = TLogFile::DayFileName("/srv/kx720");
    const std::time_t after = std::time(nullptr);

    const std::string expected = Format(before, "/srv/kx720/%Y%m%d.LOG");
    // Midnight may pass between the two clock readings, so the day of either one is accepted.
    EXPECT_TRUE(withSlash == expected || withSlash == Format(after, "/srv/kx720/%Y%m%d.LOG")) << withSlash;
    EXPECT_EQ(withoutSlash, withSlash);
}

namespace {

// 2026-01-05 23:59:58 UTC: two seconds before midnight, in the zone the tests below set.
constexpr std::time_t BeforeMidnight = 1767657598;

// Fixes zone and time together: the expected file names and stamps hold only in UTC, as the log
// works with local time.
class LogDayTest : public LogFileTest {
protected:
    TTimeZone Utc{"UTC0"};
    std::time_t Now = BeforeMidnight;
    // Captures the fixture, not the value of Now, so a change to Now reaches logs that were built
    // earlier.
    TLogFile::TClock Clock = [this] { return Now; };
};

}  // namespace

TEST_F(LogDayTest, EachEntryGoesIntoTheFileOfItsOwnDayAndTheLogMovesAtMidnight)
{
    // Given TDayFiles instead of a path, the log derives the file name from the clock. The third
    // argument is the day's ceiling in bytes; with 0 the entries here are still written.
    TLogFile log(TLogFile::TDayFiles{Dir.Dir()}, Options, 0, Clock);
    EXPECT_EQ(log.FileName(), Dir.File("20260105.LOG"));
    log.AddLine("before midnight");
    Now += 1;
    log.AddLine("last second of the day");
    Now += 1;
    // The name follows the clock before anything is written, and the byte count refers to the new
    // day's file, which does not exist yet.
    EXPECT_EQ(log.FileName(), Dir.File("20260106.LOG"));
    EXPECT_EQ(log.BytesToday(), 0u) << "nothing written today yet";
    log.AddLine("after midnight");

    EXPECT_EQ(ReadFile(Dir.File("20260105.LOG")),
              "2026-01-05 23:59:58 before midnight\r\n2026-01-05 23:59:59 last second of the day\r\n");
    EXPECT_EQ(ReadFile(Dir.File("20260106.LOG")), "2026-01-06 00:00:00 after midnight\r\n");
    // The count includes stamp and CR LF: 20 + 14 + 2 = 36 bytes.
    EXPECT_EQ(log.BytesToday(), ReadFile(Dir.File("20260106.LOG")).size());
}

// The limit applies to the body as logged, without the head, while the notice gives the length as
// received. Five 0x01 bytes become four bytes each, so four escapes fill the 16 and the notice
// says 5. After 14 x's, neither a four-byte escape nor a three-byte Chinese character fits, so the
// whole unit is left out and the body ends at 14.
TEST_F(LogDayTest, ABodyIsCutAtItsLimitWithItsFullLengthAndNothingCutInHalf)
{
    struct TCase {
        std::string Description;
        std::string Body;
        std::string Written;  // after the stamp and the head
    };
    const std::vector<TCase> cases = {
        {"Short", "<Request/>", "<Request/>"},
        {"ExactlyTheLimit", std::string(16, 'x'), std::string(16, 'x')},
        {"OneByteMore", std::string(17, 'x'), std::string(16, 'x') + "……（共 17 字节，其余未记录）"},
        {"EscapesCountInTheirLoggedForm", std::string(5, '\x01'), "\\x01\\x01\\x01\\x01……（共 5 字节，其余未记录）"},
        {"AnEscapeIsNotCutInHalf", std::string(14, 'x') + "\x1b",
         std::string(14, 'x') + "……（共 15 字节，其余未记录）"},
        {"NorAChineseCharacter", std::string(14, 'x') + "张", std::string(14, 'x') + "……（共 17 字节，其余未记录）"},
        {"LineBreaksKeepTheirTab", "a\r\nb", "a\r\n\tb"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Description);
        std::filesystem::remove(FileName);
        // The path is fixed here, but the stamp still comes from the clock, which makes the whole
        // file predictable.
        TLogFile(FileName, Options, 0, Clock).AddBodyLine("收到消息: ", c.Body, 16);
        EXPECT_EQ(ReadFile(FileName), "2026-01-05 23:59:58 收到消息: " + c.Written + "\r\n");
    }
}

// Two thresholds apply: at 2000 bytes bodies stop, and at an eighth more, 2250, short entries stop
// as well. Each is marked by one notice, which may itself pass the threshold.
TEST_F(LogDayTest, AtTheCeilingBodiesAreLeftOutThenShortEntriesEndTheDayAndTheNextDayStartsAfresh)
{
    constexpr uint64_t Ceiling = 2000;
    const std::string body(100, 'b');
    TLogFile log(TLogFile::TDayFiles{Dir.Dir()}, Options, Ceiling, Clock);
    const std::string today = Dir.File("20260105.LOG");
    // One entry takes 20 + 14 + 100 + 2 = 136 bytes, so at most 14 fit below 2000 and the other
    // calls meet the ceiling. The checks below show that these leave a single notice, as the last
    // line.
    for (int i = 0; i < 40; ++i)
        log.AddBodyLine("收到消息: ", body);
    std::vector<std::string> lines = Lines(ReadFile(today));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LE(ReadFile(today).size(), Ceiling + lines.back().size() + 2) << "only the notice passes the ceiling";
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(20), "收到消息: " + body);
    EXPECT_EQ(lines.back().substr(20), "今日日志已达上限 2000 字节：今天余下的请求和返回内容不再记录，只记录简短条目");

    const size_t atCeiling = ReadFile(today).size();
    // Forty entries of 27 bytes are 1080, far more than the 250 bytes of the eighth, so the second
    // threshold is surely reached.
    for (int i = 0; i < 40; ++i)
        log.AddLine("short");
    lines = Lines(ReadFile(today));
    EXPECT_EQ(lines.back().substr(20), "今日日志已超出上限 2000 字节 的八分之一：今天不再记录任何条目");
    EXPECT_EQ(lines[lines.size() - 2].substr(20), "short");
    const size_t ended = ReadFile(today).size();
    EXPECT_GT(ended, atCeiling);
    EXPECT_LE(ended, Ceiling + Ceiling / 8 + lines.back().size() + 2);
    EXPECT_EQ(log.BytesToday(), ended);
    log.AddLine("short");
    log.AddBodyLine("返回数据:", "<DoorResponse/>");
    EXPECT_EQ(ReadFile(today).size(), ended) << "nothing more today";

    // A new day's file starts with its own count, so bodies are logged again by the same object.
    Now += 2;  // midnight
    log.AddBodyLine("收到消息: ", body);
    EXPECT_EQ(ReadFile(Dir.File("20260106.LOG")), "2026-01-06 00:00:00 收到消息: " + body + "\r\n");
}

TEST_F(LogDayTest, ARestartOnAFullDayKeepsBodiesOut)
{
    const std::string today = Dir.File("20260105.LOG");
    // The file already holds 2002 bytes, above both 1000 and 1125. A count kept only in memory
    // would start at 0 and let the entries in, so the size on disk must be taken into account. The
    // body call then brings the first notice and the short entry the second.
    WriteFile(today, std::string(2000, 'x') + "\r\n");
    TLogFile log(TLogFile::TDayFiles{Dir.Dir()}, Options, 1000, Clock);
    log.AddBodyLine("收到消息: ", "<Request/>");
    log.AddLine("完成一次操作");
    const std::vector<std::string> lines = Lines(ReadFile(today));
    ASSERT_EQ(lines.size(), 3u) << "over the ceiling and its eighth already: only the two notices";
    EXPECT_NE(lines[1].find("今日日志已达上限 1000 字节"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("今天不再记录任何条目"), std::string::npos) << lines[2];
}

TEST_F(LogDayTest, PastTheCeilingTheEntriesOfWorkThatSucceededAreWrittenWholeInOrderAndOtherWorkAsTheCeilingSays)
{
    const std::string reached = "今日日志已达上限 2000 字节：今天余下的请求和返回内容不再记录，只记录简短条目";
    const std::string ended = "今日日志已超出上限 2000 字节 的八分之一：今天不再记录任何条目";
    struct TCase {
        std::string Description;
        std::size_t Filled;  // bytes in the day's file before
        bool Succeeded;
        std::vector<std::string> Written;  // after the bytes there before
    };
    const std::vector<TCase> cases = {
        {"SucceededPastTheEighth",
         4000,
         true,
         {reached, "收到消息: <Request/>", "读手牌成功", "返回数据:<DoorResponse/>"}},
        {"SucceededWithinTheEighth",
         1980,
         true,
         {reached, "收到消息: <Request/>", "读手牌成功", "返回数据:<DoorResponse/>"}},
        {"FailedPastTheEighth", 4000, false, {reached, ended}},
        {"FailedWithinTheEighth", 1980, false, {reached, "读手牌成功"}},
    };
    const std::string today = Dir.File("20260105.LOG");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Description);
        WriteFile(today, std::string(c.Filled - 2, 'x') + "\r\n");
        TLogFile log(TLogFile::TDayFiles{Dir.Dir()}, Options, 2000, Clock);
        {
            const TLogWorkScope request;
            log.AddBodyLine("收到消息: ", "<Request/>");
            {
                const TLogWorkScope operation;  // nested: the request's scope decides
                log.AddLine("读手牌成功");
                if (c.Succeeded)
                    KeepLogOfCurrentWork();
            }
            log.AddBodyLine("返回数据:", "<DoorResponse/>");
        }
        std::vector<std::string> lines = Lines(ReadFile(today));
        lines.erase(lines.begin());
        for (std::string& line : lines)
            line.erase(0, 20);
        EXPECT_EQ(lines, c.Written);
    }
}

TEST_F(LogFileTest, WhatStandsInTheLogsPlaceIsRefusedWithoutBlockingAndWarnedOnce)
{
    const std::string target = Dir.File("elsewhere.txt");
    struct TCase {
        std::string Description;
        std::function<void()> Make;
        std::string Problem;
    };
    // A hard link opens like an ordinary file and is told apart by its link count. Opening a FIFO
    // for writing blocks while it has no reader, so a log that did so plainly would hang this test
    // rather than fail it.
    const std::vector<TCase> cases = {
        {"SymbolicLink", [&] { std::filesystem::create_symlink(target, FileName); }, "is a symbolic link"},
        {"HardLink", [&] { std::filesystem::create_hard_link(target, FileName); }, "is a hard link"},
        {"Fifo", [&] { ASSERT_EQ(::mkfifo(FileName.c_str(), 0600), 0); }, "is no regular file"},
        {"Directory", [&] { std::filesystem::create_directory(FileName); }, "is no regular file"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Description);
        // remove_all, because one case leaves a directory at the path.
        std::filesystem::remove_all(FileName);
        WriteFile(target, "kept\n");
        c.Make();
        std::vector<std::string> warnings;
        TLogFile log(FileName, Options);
        log.SetWarningSink([&warnings](const std::string& text) { warnings.push_back(text); });
        log.AddLine("refused");
        log.AddLine("refused again");
        // Two refused entries, one warning; fatal because warnings[0] is read next.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(FileName), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(c.Problem), std::string::npos) << warnings[0];
        EXPECT_EQ(log.PlaceProblem(), warnings[0]);
        EXPECT_EQ(ReadFile(target), "kept\n");
    }
}

TEST_F(LogFileTest, AFifoWithAReaderIsStillRefused)
{
    ASSERT_EQ(::mkfifo(FileName.c_str(), 0600), 0);
    // With a reader present, even a non-blocking open for writing succeeds, so the refusal must
    // rest on the file's type. O_NONBLOCK lets this open return although there is no writer.
    const int reader = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    TLogFile log(FileName, Options);
    log.AddLine("refused");
    char byte = 0;
    // 0 means an empty pipe without a writer; an open write end would give -1 instead.
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing may reach the reader";
    ::close(reader);
}

TEST_F(LogFileTest, AFileOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file away";
    WriteFile(FileName, "");
    // Root can write to the file whoever owns it, so only a check of the owner can keep the entry
    // out.
    ASSERT_EQ(::chown(FileName.c_str(), 65534, 65534), 0);
    TLogFile log(FileName, Options);
    log.AddLine("refused");
    EXPECT_EQ(ReadFile(FileName), "");
    EXPECT_NE(log.PlaceProblem().find("belongs to another user"), std::string::npos) << log.PlaceProblem();
}

TEST_F(LogFileTest, ALinkSwappedInWhileRunningIsWarnedOnceAndTheFileIsWrittenAgainOnceItIsBack)
{
    std::vector<std::string> warnings;
    TLogFile log(FileName, Options, 0, EverySecond);
    log.SetWarningSink([&warnings](const std::string& text) { warnings.push_back(text); });
    log.AddLine("first");
    const std::string target = Dir.File("elsewhere.txt");
    WriteFile(target, "kept\n");
    std::filesystem::rename(FileName, Dir.File("first.LOG"));
    std::filesystem::create_symlink(target, FileName);
    log.AddLine("lost");
    log.AddLine("lost too");
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(ReadFile(target), "kept\n");

    std::filesystem::remove(FileName);
    log.AddLine("back");
    ASSERT_EQ(Lines(ReadFile(FileName)).size(), 1u);
    std::filesystem::remove(FileName);
    std::filesystem::create_hard_link(target, FileName);
    log.AddLine("lost again");
    EXPECT_EQ(warnings.size(), 2u) << "a new problem after a good entry is warned again";
    EXPECT_EQ(ReadFile(target), "kept\n");
}
