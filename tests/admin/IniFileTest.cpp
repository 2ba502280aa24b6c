/*
 * Checks how an option file is read, rewritten and warned about: each test writes a file into a
 * fresh directory, works on it through TIniFile and compares values, warnings or the file's exact
 * bytes. Written values stay in the object until UpdateFile saves them, so several tests open the
 * file again with a second object to see what really reached the disk. Warnings gather in the
 * object from two sources: opening the file reports ignored lines, exposed secrets and a symbolic
 * link, and reading a key reports a value that cannot be used. Most rules stand in tables, where a
 * new case is one more row.
 */
#include "admin/IniFileUnit.h"

#include "tests/support/FileConditions.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <stdexcept>
#include <vector>

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;
using namespace std::string_literals;

namespace {

// One text read both ways, as an integer and as a string: a text that is no integer falls back
// only in the integer reading and still comes back as a string.
struct TValueCase {
    std::string Text;    // what follows "key=" in the file
    // No row holds 77 as its real value, so a result of 77 always means that the default was
    // taken.
    int32_t Integer;     // read with default 77
    std::string String;  // read with default "dflt"
};

// Hexadecimal is marked by 0x or $, with a sign only in front of the mark, and may fill 32 bits:
// 0xFFFFFFFF reads as -1, while 0x100000000 needs a 33rd bit and gives the default. Decimals must
// fit int32_t, and a leading zero does not mean octal. For strings, outer blanks go first, then
// one matching pair of quotes: ""x"" keeps its inner pair, and "x' has no matching pair and stays
// whole. An empty value is an empty string, not the default.
const std::vector<TValueCase> ValueCases = {
    {"12", 12, "12"},
    {"-5", -5, "-5"},
    {"+7", 7, "+7"},
    {"08", 8, "08"},
    {"0x1F", 31, "0x1F"},
    {"0X1f", 31, "0X1f"},
    {"$FF", 255, "$FF"},
    {"0xFFFFFFFF", -1, "0xFFFFFFFF"},
    {"$FFFFFFFF", -1, "$FFFFFFFF"},
    {"-$10", -16, "-$10"},
    {"0x100000000", 77, "0x100000000"},
    {"2147483647", INT32_MAX, "2147483647"},
    {"-2147483648", INT32_MIN, "-2147483648"},
    {"2147483648", 77, "2147483648"},
    {"12abc", 77, "12abc"},
    {"abc", 77, "abc"},
    {"1.5", 77, "1.5"},
    {"1e3", 77, "1e3"},
    {"0x", 77, "0x"},
    {"$", 77, "$"},
    {"0x-1", 77, "0x-1"},
    {"+-5", 77, "+-5"},
    {"- 5", 77, "- 5"},
    {"", 77, ""},
    {"   42   ", 42, "42"},
    {"\t42", 42, "42"},
    {"\"42\"", 42, "42"},
    {"\" a b \"", 77, " a b "},
    {"'x'", 77, "x"},
    {"\"\"", 77, ""},
    {"\"x", 77, "\"x"},
    {"\"x'", 77, "\"x'"},
    {"\"\"x\"\"", 77, "\"x\""},
    {"a=b", 77, "a=b"},
    {"a ; b", 77, "a ; b"},
    {"中文 值", 77, "中文 值"},
    {"\xff\xfe", 77, "\xff\xfe"},
};

// DefaultValue belongs to the row because a text that is no integer must give back whichever
// default was passed.
struct TBoolCase {
    std::string Text;
    bool DefaultValue;
    bool Expected;
};

// Each word is paired with the default opposite to its meaning, so a reader that understood words
// would fail: "false" with default true must give true. Zero counts in all its forms, 0x0 and a
// padded 0 included, and the empty text is tried with both defaults.
const std::vector<TBoolCase> BoolCases = {
    {"0", true, false},   {"1", false, true},    {"2", false, true},     {"-1", false, true},
    {"0x0", true, false}, {"false", true, true}, {"true", false, false}, {"yes", false, false},
    {"no", true, true},   {"", true, true},      {"", false, false},     {" 0 ", true, false},
};

}  // namespace

// All rows go into one file under the keys k0, k1 and so on, so an odd value that spoiled its
// neighbours would show up as well.
TEST(IniFileValueRules, IntegersAndStringsReadByTheFileRules)
{
    TTempDir dir;
    std::string content = "[Values]\n";
    for (size_t i = 0; i < ValueCases.size(); ++i)
        content += "k" + std::to_string(i) + "=" + ValueCases[i].Text + "\n";
    WriteFile(dir.File("Option.ini"), content);

    const TIniFile ini(dir.File("Option.ini"));
    for (size_t i = 0; i < ValueCases.size(); ++i) {
        const std::string key = "k" + std::to_string(i);
        // Shows the text under test, as the key holds only its index.
        SCOPED_TRACE("value [" + ValueCases[i].Text + "]");
        EXPECT_EQ(ini.ReadInteger("Values", key, 77), ValueCases[i].Integer);
        EXPECT_EQ(ini.ReadString("Values", key, "dflt"), ValueCases[i].String);
    }
}

// Works like the test above, with keys b0, b1 and so on, but passes each row's own default.
TEST(IniFileValueRules, BooleansAreNonZeroIntegersAndWordsReadAsTheDefault)
{
    TTempDir dir;
    std::string content = "[Values]\n";
    for (size_t i = 0; i < BoolCases.size(); ++i)
        content += "b" + std::to_string(i) + "=" + BoolCases[i].Text + "\n";
    WriteFile(dir.File("Option.ini"), content);

    const TIniFile ini(dir.File("Option.ini"));
    for (size_t i = 0; i < BoolCases.size(); ++i) {
        SCOPED_TRACE("value [" + BoolCases[i].Text + "]");
        EXPECT_EQ(ini.ReadBool("Values", "b" + std::to_string(i), BoolCases[i].DefaultValue), BoolCases[i].Expected);
    }
}

TEST(IniFileValueRules, MissingKeySectionOrFileReadsTheDefault)
{
    TTempDir dir;
    // Two lines here set no key: one lacks its '=', the other has nothing in front of it. Asking
    // for "noequals" therefore gives the default and not an empty string.
    WriteFile(dir.File("Option.ini"), "[Values]\nother=1\nnoequals\n=5\n");
    const TIniFile present(dir.File("Option.ini"));
    EXPECT_EQ(present.ReadString("Values", "absent", "dflt"), "dflt");
    EXPECT_EQ(present.ReadString("Values", "noequals", "dflt"), "dflt");
    // The key "other" does exist, but under [Values]: a section that is absent must not be made up
    // for by a key of the same name elsewhere.
    EXPECT_EQ(present.ReadInteger("Nowhere", "other", 77), 77);

    // A missing file is no error and behaves like an empty one; reading from it must not create it
    // either, as the last check shows.
    const TIniFile missing(dir.File("missing.ini"));
    EXPECT_EQ(missing.ReadString("Values", "other", "dflt"), "dflt");
    EXPECT_TRUE(missing.ReadBool("Values", "other", true));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.ini")));
}

TEST(IniFileValueRules, SectionAndKeyNamesMatchWithoutRegardToCase)
{
    TTempDir dir;
    WriteFile(dir.File("Option.ini"), "[sysoption]\nHANDPORTNO=1234\n");
    TIniFile ini(dir.File("Option.ini"));
    EXPECT_EQ(ini.ReadInteger("SysOption", "HandPortNo", 0), 1234);

    // Spelled differently from both the file and the read above. The write must still find the
    // existing line and replace only its value, leaving the file's own spelling and adding no
    // second key.
    ini.WriteInteger("SYSOPTION", "handPortNo", 99);
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), "[sysoption]\nHANDPORTNO=99\n");
}

TEST(IniFileValueRules, FirstOfDuplicateKeysIsReadAndEveryCopyIsWritten)
{
    TTempDir dir;
    // The section appears twice and the key three times, once as a capital K, so copies have to be
    // matched across repeated headings and without regard to case.
    WriteFile(dir.File("Option.ini"), "[S]\nk=1\nk=2\n[T]\n[S]\nK=3\n");
    TIniFile ini(dir.File("Option.ini"));
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);

    ini.WriteInteger("S", "k", 9);
    ini.UpdateFile();
    // With every copy changed, the file gives 9 whichever copy a reader goes by; changing just the
    // first would leave 2 and 3 behind.
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), "[S]\nk=9\nk=9\n[T]\n[S]\nK=9\n");
}

TEST(IniFileWrite, KeepsEveryOtherLineAndAddsMissingKeysAndSections)
{
    TTempDir dir;
    // Gathers what a save could damage: a byte order mark, CRLF line ends, blank lines, comments
    // of both kinds, a loose line, and blanks before a key and around its '='.
    const std::string original = "\xEF\xBB\xBF; installed by the integrator\r\n"
                                 "\r\n"
                                 "[Other]\r\n"
                                 "; keep me\r\n"
                                 "a = 1 ; not a comment\r\n"
                                 "loose line without equals\r\n"
                                 "\r\n"
                                 "[SysOption]\r\n"
                                 "  HandPortNo = 8000\r\n"
                                 "Unknown=x\r\n"
                                 "\r\n"
                                 "# trailing comment\r\n";
    WriteFile(dir.File("Option.ini"), original);

    TIniFile ini(dir.File("Option.ini"));
    // The three writes take three different paths: an existing key is changed in place, a new key
    // joins an existing section, and a new section is created.
    ini.WriteInteger("SysOption", "HandPortNo", 8886);
    ini.WriteBool("SysOption", "WriteLog", false);
    ini.WriteString("DoorlockOption", "PmsServer", "10.0.0.5");
    ini.UpdateFile();

    // HandPortNo keeps its indentation and the blanks around '='. WriteLog goes directly below the
    // section's last key, ahead of the blank line and the trailing comment, and the new section
    // follows at the end after a blank line. Added lines end in CRLF like the rest.
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), "\xEF\xBB\xBF; installed by the integrator\r\n"
                                                "\r\n"
                                                "[Other]\r\n"
                                                "; keep me\r\n"
                                                "a = 1 ; not a comment\r\n"
                                                "loose line without equals\r\n"
                                                "\r\n"
                                                "[SysOption]\r\n"
                                                "  HandPortNo = 8886\r\n"
                                                "Unknown=x\r\n"
                                                "WriteLog=0\r\n"
                                                "\r\n"
                                                "# trailing comment\r\n"
                                                "\r\n"
                                                "[DoorlockOption]\r\n"
                                                "PmsServer=10.0.0.5\r\n");
    // The object that wrote the value reads it back itself; the next check opens the file anew, so
    // it depends on what was saved.
    EXPECT_FALSE(ini.ReadBool("SysOption", "WriteLog", true));
    EXPECT_EQ(TIniFile(dir.File("Option.ini")).ReadString("doorlockoption", "pmsserver", ""), "10.0.0.5");
}

TEST(IniFileWrite, LastLineWithoutLineEndGetsOneBeforeAnAddedKey)
{
    TTempDir dir;
    // Without a line end put in first, the added key would run on from the old value as "a=1b=2".
    WriteFile(dir.File("Option.ini"), "[S]\na=1");
    TIniFile ini(dir.File("Option.ini"));
    ini.WriteString("S", "b", "2");
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), "[S]\na=1\nb=2\n");
}

TEST(IniFileWrite, MissingFileIsCreatedOnlyByUpdateFile)
{
    TTempDir dir;
    TIniFile ini(dir.File("Option.ini"));
    // Held in memory only: the file must not appear before UpdateFile is called.
    ini.WriteInteger("S", "n", -3);
    EXPECT_FALSE(std::filesystem::exists(dir.File("Option.ini")));
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), "[S]\nn=-3\n");
    // The option file is the sole entry, so a save leaves no helper file beside it.
    EXPECT_EQ(testsupport::EntryCount(dir.Path()), 1u);
}

TEST(IniFileWrite, StringsReadBackExactlyAsWritten)
{
    TTempDir dir;
    // Values that plain reading would alter: outer blanks would be trimmed and a pair of quotes
    // taken off, so the writer has to protect them. The length 9 is needed for the last one, since
    // a string built from the bare literal would end at its zero byte after "zero".
    const std::vector<std::string> values = {"plain",
                                             "",
                                             " lead",
                                             "trail\t",
                                             "\"quoted\"",
                                             "'single'",
                                             "\"",
                                             "a\"b",
                                             "中文",
                                             "x=y;#z",
                                             std::string("zero\0byte", 9)};
    TIniFile ini(dir.File("Option.ini"));
    for (size_t i = 0; i < values.size(); ++i)
        ini.WriteString("S", "v" + std::to_string(i), values[i]);
    ini.UpdateFile();

    // A fresh object, so the values must survive the file and not just the writer's memory. Its
    // default "dflt" tells an empty value that was stored from a key that was lost.
    const TIniFile reread(dir.File("Option.ini"));
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(reread.ReadString("S", "v" + std::to_string(i), "dflt"), values[i]) << "value [" << values[i] << "]";
}

TEST(IniFileWrite, ValueWithLineBreakIsRefusedAndChangesNothing)
{
    TTempDir dir;
    WriteFile(dir.File("Option.ini"), "[S]\na=1\n");
    TIniFile ini(dir.File("Option.ini"));
    // Written as it is, this value would end its line and bring a heading and a key of its own
    // into the file. A lone carriage return is refused too, as it also ends a line when read.
    EXPECT_THROW(ini.WriteString("S", "a", "1\n[Evil]\nb=2"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString("S", "a", "1\r2"), std::invalid_argument);
    // Saving after the refusals proves that nothing of a refused value was kept for the next save.
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), "[S]\na=1\n");
}

TEST(IniFileWrite, NameThatWouldNotReadBackIsRefusedAndChangesNothing)
{
    TTempDir dir;
    WriteFile(dir.File("Option.ini"), "[S]\na=1\n");
    TIniFile ini(dir.File("Option.ini"));
    // Each name would come back as something else: outer blanks are trimmed, '=' would end the key
    // early, a leading ';' or '#' makes a comment and '[' a heading, ']' ends the section's name,
    // and a line break splits the line. An empty key could not be found again.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"S", ""},   {"S", " a"},   {"S", "a "}, {"S", "a=b"}, {"S", ";a"},  {"S", "#a"},
        {"S", "[a"}, {"S", "a\nb"}, {" S", "a"}, {"S]x", "a"}, {"S\r", "a"},
    };
    for (const auto& [section, key] : names)
        EXPECT_THROW(ini.WriteString(section, key, "2"), std::invalid_argument) << "[" << section << "] " << key;
    ini.WriteString("S;x", "a;b", "3");  // odd but readable names are fine
    ini.UpdateFile();
    // The refused names left no trace in [S], and the accepted section starts after a blank line.
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), "[S]\na=1\n\n[S;x]\na;b=3\n");
    EXPECT_EQ(TIniFile(dir.File("Option.ini")).ReadInteger("s;X", "A;B", 0), 3);
}

TEST(IniFileWrite, UpdateFileFailureThrowsNamingTheFile)
{
    TTempDir dir;
    // A directory under the file's name makes the save fail for any user, root included, which
    // read-only permissions would not. Opening it must not throw; the failure is due only at
    // UpdateFile.
    std::filesystem::create_directory(dir.File("Option.ini"));
    TIniFile ini(dir.File("Option.ini"));
    ini.WriteInteger("S", "a", 2);
    try {
        ini.UpdateFile();
        // Reached only if UpdateFile returns; without it, a save that failed silently would pass
        // the test.
        ADD_FAILURE() << "UpdateFile replaced a directory";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(dir.File("Option.ini")), std::string::npos) << error.what();
    }
}

namespace {

// One whole file and the port that must be found in it; 8886 as the result means that the key was
// not found or its value was not usable.
struct TLineRuleCase {
    std::string Description;
    // Texts with a zero byte are written with the s suffix, which keeps the literal's full length;
    // otherwise the text would stop at that byte and the rest of the row would never be tested.
    std::string Text;    // the whole file
    int32_t HandPortNo;  // [SysOption] HandPortNo read with default 8886
};

// A line that is no heading and no key is skipped by itself; it never hides or joins other lines.
const std::vector<TLineRuleCase> LineRuleCases = {
    {"NulByteEndsNothing", "[SysOption]\nWriteLog=1\0\nHandPortNo=18124\n"s, 18124},
    {"NulByteInsideTheKeyLineItself", "[SysOption]\nHandPortNo=18124\0junk\n"s, 8886},
    {"UnterminatedHeadingBeforeTheSection", "[\n[SysOption]\nHandPortNo=18123\n", 18123},
    {"UnterminatedHeadingInsideTheSection", "[SysOption]\n[Broken\nHandPortNo=18125\n", 18125},
    {"BrokenHeadingHidesNothingAfterIt", "[SysOption\nHandPortNo=1\n[SysOption]\nHandPortNo=18126\n", 18126},
    {"LoneCarriageReturnsEndLines", "[SysOption]\rWriteLog=1\rHandPortNo=18127\r", 18127},
    {"MixedLineEnds", "[SysOption]\r\nWriteLog=1\nHandPortNo=18128\r", 18128},
    {"KeyBeforeAnyHeadingIsNoKeyOfTheSection", "HandPortNo=1\n[SysOption]\n", 8886},
    {"ByteOrderMarkBeforeTheHeading", "\xEF\xBB\xBF[SysOption]\nHandPortNo=18129\n", 18129},
    {"LastLineWithoutLineEnd", "[SysOption]\nHandPortNo=18130", 18130},
};

}  // namespace

// Each row is tried twice: as it was found, then after one value is written and one key added, so
// that odd lines can neither hide a key from reading nor misplace a write.
TEST(IniFileLineRules, EveryByteSequenceReadsAsLinesAndWritesReadBackAsWritten)
{
    for (const TLineRuleCase& rule : LineRuleCases) {
        SCOPED_TRACE(rule.Description);
        TTempDir dir;
        WriteFile(dir.File("Option.ini"), rule.Text);
        TIniFile ini(dir.File("Option.ini"));
        EXPECT_EQ(ini.ReadInteger("SysOption", "HandPortNo", 8886), rule.HandPortNo);

        // Where the row has no usable key, as with HandPortNo=1 above the first heading, the write
        // has to add one under [SysOption] for the value to read back.
        ini.WriteInteger("SysOption", "HandPortNo", 4321);
        // No row holds this key, so every round also inserts a line, including into files that end
        // without a line end or use lone carriage returns.
        ini.WriteString("SysOption", "PolicePortNo", "x");
        ini.UpdateFile();
        const TIniFile reread(dir.File("Option.ini"));
        EXPECT_EQ(reread.ReadInteger("SysOption", "HandPortNo", 8886), 4321);
        EXPECT_EQ(reread.ReadString("SysOption", "PolicePortNo", ""), "x");
    }
}

namespace {

// Also used for the secret cases further down, whose test reads no key, so there Expected holds
// only what opening the file reports.
struct TWarningCase {
    std::string Description;
    std::string Text;                   // the whole file
    std::vector<std::string> Expected;  // after reading [SysOption] HandPortNo (8886) and WriteLog (on)
};

// A value warning shows the value after trimming, a line warning the line as written. In
// "HandPortNo = 28892 ; comment" the value is "28892 ; comment", as ';' starts a comment only at
// the head of a line. Under a broken heading the keys are reported as lines, and reading them then
// gives the default without a further warning. The default true is shown as 1.
const std::vector<TWarningCase> WarningCases = {
    {"EveryLineAndValueUsed", "; note\n[SysOption]\nHandPortNo=1\nWriteLog=0\n", {}},
    {"WordForAnInteger",
     "[SysOption]\nHandPortNo=abc\n",
     {"Option.ini [SysOption] HandPortNo=abc (line 2) is not an integer, so 8886 is used"}},
    {"SemicolonLaterInTheLineIsPartOfTheValue",
     "[SysOption]\nHandPortNo = 28892 ; comment\n",
     {"Option.ini [SysOption] HandPortNo=28892 ; comment (line 2) is not an integer, so 8886 is used"}},
    {"WordForABoolean",
     "[SysOption]\nWriteLog=yes\n",
     {"Option.ini [SysOption] WriteLog=yes (line 2) is not an integer (0 = off, any other = on), so 1 is used"}},
    {"BrokenHeading",
     "[SysOption\nHandPortNo=1\n",
     {"Option.ini line 1 \"[SysOption\" is ignored: a heading needs its closing ']', so the keys below it are "
      "not read as its keys",
      "Option.ini line 2 \"HandPortNo=1\" is ignored: a key needs a [section] heading above it"}},
    {"LineWithoutEquals",
     "[SysOption]\nHandPortNo 1\n",
     {"Option.ini line 2 \"HandPortNo 1\" is ignored: it is no [section] heading, key=value line or ; comment"}},
    {"SecondCopyOfAKey",
     "[SysOption]\nHandPortNo=1\n[Other]\n[sysoption]\nhandportno=2\n",
     {"Option.ini line 5 \"handportno=2\" is ignored: line 2 already sets [sysoption] handportno"}},
    {"NulByteShownEscaped",
     "[SysOption]\nWriteLog=1\0\n"s,
     {"Option.ini [SysOption] WriteLog=1\\x00 (line 2) is not an integer (0 = off, any other = on), so 1 is used"}},
};

}  // namespace

TEST(IniFileWarnings, TellEveryLineAndValueNotUsedAsWritten)
{
    for (const TWarningCase& warning : WarningCases) {
        SCOPED_TRACE(warning.Description);
        TTempDir dir;
        WriteFile(dir.File("Option.ini"), warning.Text);
        const TIniFile ini(dir.File("Option.ini"));
        // The result is dropped on purpose: the read is made for the warning it may add.
        ini.ReadInteger("SysOption", "HandPortNo", 8886);
        ini.ReadBool("SysOption", "WriteLog", true);
        ini.ReadBool("SysOption", "WriteLog", true);  // a second reading repeats no warning
        // Compares the full list, so an extra, missing, repeated or reordered warning fails as
        // well.
        EXPECT_EQ(ini.Warnings(), warning.Expected);
    }
}

namespace {

// Secrets of the cases below; none may appear in any warning.
const std::vector<std::string> Secrets = {"MyNewPlainSecret", "Pg S3cret", "PgS3cret", "S3c'ret", "S3c\\'ret"};

// A Password line is masked from its value to the end, so "and more" goes too. A DbConnection line
// loses only the password inside it, in the key=value form with blanks, tabs, quotes or an escaped
// quote, or between ':' and '@' in a URI; host and database name stay readable. Masking must also
// work where the line is no valid key: in a broken heading, without '=', or above the first
// heading. Tabs are shown as \x09.
const std::vector<TWarningCase> SecretWarningCases = {
    {"SecondPassword",
     "[SysOption]\nPassword=Old\nPassword=MyNewPlainSecret\n",
     {"Option.ini line 3 \"Password=***\" is ignored: line 2 already sets [SysOption] Password"}},
    {"SecondPasswordInOtherCaseWithBlanksAndQuotes",
     "[SysOption]\nPassword=Old\n  PASSWORD = \"MyNewPlainSecret and more\"\n",
     {"Option.ini line 3 \"  PASSWORD = ***\" is ignored: line 2 already sets [SysOption] PASSWORD"}},
    {"PasswordAboveTheFirstHeading",
     "Password=MyNewPlainSecret\n[SysOption]\n",
     {"Option.ini line 1 \"Password=***\" is ignored: a key needs a [section] heading above it"}},
    {"PasswordUnderABrokenHeading",
     "[SysOption\nPassword=MyNewPlainSecret\n",
     {"Option.ini line 1 \"[SysOption\" is ignored: a heading needs its closing ']', so the keys below it are "
      "not read as its keys",
      "Option.ini line 2 \"Password=***\" is ignored: a key needs a [section] heading above it"}},
    {"PasswordWithoutEquals",
     "[SysOption]\nPassword MyNewPlainSecret\n",
     {"Option.ini line 2 \"Password ***\" is ignored: it is no [section] heading, key=value line or ; comment"}},
    {"PasswordInABrokenHeading",
     "[SysOption Password=MyNewPlainSecret\n",
     {"Option.ini line 1 \"[SysOption Password=***\" is ignored: a heading needs its closing ']', so the keys "
      "below it are not read as its keys"}},
    {"SecondConnectionText",
     "[DoorlockOption]\nDbConnection=\nDbConnection=postgresql://host=db password=PgS3cret dbname=hotel\n",
     {"Option.ini line 3 \"DbConnection=postgresql://host=db password=*** dbname=hotel\" is ignored: line 2 "
      "already sets [DoorlockOption] DbConnection"}},
    {"SecondConnectionTextQuotedWithBlanks",
     "[DoorlockOption]\nDbConnection=\ndbconnection = \"host=db PASSWORD = 'Pg S3cret' dbname=hotel\"\n",
     {"Option.ini line 3 \"dbconnection = \"host=db PASSWORD = '***' dbname=hotel\"\" is ignored: line 2 "
      "already sets [DoorlockOption] dbconnection"}},
    {"SecondConnectionTextWithTabsAroundEquals",
     "[DoorlockOption]\nDbConnection=\nDbConnection=host=db password\t=\tPgS3cret dbname=hotel\n",
     {"Option.ini line 3 \"DbConnection=host=db password\\x09=\\x09*** dbname=hotel\" is ignored: line 2 "
      "already sets [DoorlockOption] DbConnection"}},
    {"SecondConnectionTextQuotedWithAnEscapedQuote",
     "[DoorlockOption]\nDbConnection=\nDbConnection=host=db password='S3c\\'ret' dbname=hotel\n",
     {"Option.ini line 3 \"DbConnection=host=db password='***' dbname=hotel\" is ignored: line 2 "
      "already sets [DoorlockOption] DbConnection"}},
    {"ConnectionUriAboveTheFirstHeading",
     "DbConnection=postgresql://desk:PgS3cret@db/hotel\n",
     {"Option.ini line 1 \"DbConnection=postgresql://desk:***@db/hotel\" is ignored: a key needs a [section] "
      "heading above it"}},
};

}  // namespace

TEST(IniFileWarnings, ShowNoSecretWhateverLineItIsOn)
{
    for (const TWarningCase& warning : SecretWarningCases) {
        SCOPED_TRACE(warning.Description);
        TTempDir dir;
        WriteFile(dir.File("Option.ini"), warning.Text);
        // Private, as a file holding a secret should be: only the lines' own warnings are expected.
        std::filesystem::permissions(dir.File("Option.ini"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const TIniFile ini(dir.File("Option.ini"));
        // No key is read first: warnings about ignored lines are there as soon as the file is
        // opened.
        EXPECT_EQ(ini.Warnings(), warning.Expected);
        // A second check that does not depend on the table: it also fails if a row's expected text
        // itself contains one of the secrets.
        for (const std::string& line : ini.Warnings())
            for (const std::string& secret : Secrets)
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

namespace {

// A file's text and mode, with the words that must name its secrets in the warning.
struct TExposureCase {
    const char* Description;
    std::string Text;
    mode_t Mode;
    const char* Held;  // what the warning says the file holds; nullptr: no warning
};

// Only reading by others counts: 0604 is warned, 0640 is not. A password starting with $argon2id$
// is named as a hash, other text as the password itself, and empty values are no secret. Several
// secrets are named in a fixed order, database password first, although its section comes last in
// the file.
const std::vector<TExposureCase> ExposureCases = {
    {"hash readable by all", "[SysOption]\nPassword=$argon2id$v=19$x\n", 0644, "the administrator password's hash"},
    {"plain password readable by all", "[SysOption]\nPassword=Front Desk 7\n", 0604, "the administrator password"},
    {"connection password readable by all", "[DoorlockOption]\nDbConnection=host=db password\t=\tS3cret\n", 0644,
     "a database password"},
    {"token readable by all", "[Http]\nToken=0123456789abcdef\n", 0644, "the HTTP token"},
    {"hash, token and connection password readable by all",
     "[SysOption]\nPassword=$argon2id$v=19$x\n[Http]\nToken=0123456789abcdef\n[DoorlockOption]\n"
     "DbConnection=password=S3cret\n",
     0644, "a database password, the HTTP token, the administrator password's hash"},
    {"hash private", "[SysOption]\nPassword=$argon2id$v=19$x\n", 0600, nullptr},
    {"hash readable by the group only", "[SysOption]\nPassword=$argon2id$v=19$x\n", 0640, nullptr},
    {"no secret readable by all", "[SysOption]\nHandPortNo=8886\nPassword=\n[Http]\nToken=\n", 0644, nullptr},
};

}  // namespace

// A secret readable by other users is warned, naming what the file holds, with the mode and the command that
// mends it; options without a secret may be readable.
TEST(IniFileExposure, ReadableSecretIsWarned)
{
    for (const TExposureCase& exposure : ExposureCases) {
        SCOPED_TRACE(exposure.Description);
        TTempDir dir;
        WriteFile(dir.File("Option.ini"), exposure.Text);
        // Set explicitly, because the mode of a newly created file depends on the umask. It has to
        // happen before the file is opened, and ASSERT stops the test if it fails, as the checks
        // would then run against the wrong mode.
        ASSERT_EQ(::chmod(dir.File("Option.ini").c_str(), exposure.Mode), 0);
        const TIniFile ini(dir.File("Option.ini"));
        std::vector<std::string> expected;
        // The mode is spelled out digit by digit, as std::to_string would print it in decimal:
        // 0644 is 420, and 420 / 64 = 6, 420 / 8 % 8 = 4 and 420 % 8 = 4 give "0644".
        if (exposure.Held)
            expected.push_back("Option.ini can be read by other users (mode 0" + std::to_string(exposure.Mode / 64) +
                               std::to_string(exposure.Mode / 8 % 8) + std::to_string(exposure.Mode % 8) +
                               ") and holds " + exposure.Held + ": chmod 600 " + dir.File("Option.ini") +
                               " (the program's next save of it does so)");
        EXPECT_EQ(ini.Warnings(), expected);
    }
}

// The file a password hash is saved into ends up private, whatever mode it had; a file without a secret
// keeps its mode.
TEST(IniFileExposure, SaveOfASecretTakesAwayGroupAndOtherBits)
{
    TTempDir dir;
    WriteFile(dir.File("Option.ini"), "[SysOption]\nHandPortNo=8886\n");
    // Group write is included because a usual umask would take it away from a newly created file,
    // so a save that replaced the file without restoring its mode would show.
    ASSERT_EQ(::chmod(dir.File("Option.ini").c_str(), 0664), 0);
    TIniFile ini(dir.File("Option.ini"));
    ini.WriteInteger("SysOption", "HandPortNo", 8887);
    ini.UpdateFile();
    EXPECT_EQ(testsupport::PermissionBits(dir.File("Option.ini")), 0664u);

    // The same object saves again, now with a secret among its options, so the mode must be
    // decided at each save. The group loses its access too, although group reading alone draws no
    // warning.
    ini.WriteString("SysOption", "Password", "$argon2id$v=19$x");
    ini.UpdateFile();
    EXPECT_EQ(testsupport::PermissionBits(dir.File("Option.ini")), 0600u);
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), "[SysOption]\nHandPortNo=8887\nPassword=$argon2id$v=19$x\n");
    // Opened anew, the saved file gives no exposure warning, so saving and checking agree on what
    // counts as private.
    EXPECT_TRUE(TIniFile(dir.File("Option.ini")).Warnings().empty());
}

// A symbolic link in the file's place is read through and warned; a save is refused and leaves the link and
// the file it points to as they were.
TEST(IniFileExposure, SymbolicLinkIsReadButNeverSavedInto)
{
    TTempDir dir;
    WriteFile(dir.File("elsewhere.ini"), "[SysOption]\nHandPortNo=8887\n");
    // The link stands where the option file is expected and its target lies in the same directory,
    // so both can be checked after the refused save.
    std::filesystem::create_symlink(dir.File("elsewhere.ini"), dir.File("Option.ini"));
    TIniFile ini(dir.File("Option.ini"));
    EXPECT_EQ(ini.ReadInteger("SysOption", "HandPortNo", 8886), 8887);
    EXPECT_EQ(ini.Warnings(), (std::vector<std::string>{
                                  "Option.ini is a symbolic link to " + dir.File("elsewhere.ini") +
                                  ": options are read through it, but saving them (a password change among them) is "
                                  "refused; put the file itself in its place"}));

    // Accepted, as it changes only the object's memory; the refusal comes when UpdateFile would
    // touch the disk.
    ini.WriteString("SysOption", "Password", "$argon2id$v=19$x");
    try {
        ini.UpdateFile();
        ADD_FAILURE() << "saved through a symbolic link";
    } catch (const std::runtime_error& error) {
        // The whole message is compared: it must name the file, the link's target and the reason.
        EXPECT_EQ(std::string(error.what()), "cannot save " + dir.File("Option.ini") + ": it is a symbolic link (to " +
                                                 dir.File("elsewhere.ini") +
                                                 "), and options are saved only into the file itself");
    }
    // A save that put a new file in the link's place would leave the target intact and pass the
    // next check, so the link itself is checked too. The final count of two shows that no helper
    // file was left behind.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("Option.ini")));
    EXPECT_EQ(ReadFile(dir.File("elsewhere.ini")), "[SysOption]\nHandPortNo=8887\n");
    EXPECT_EQ(testsupport::EntryCount(dir.Path()), 2u);
}
