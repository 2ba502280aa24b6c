/*
 * Checks how the program's arguments become a TCommandLine, and that the manual page agrees with
 * the usage text. The tests pass argument lists through Parse, which calls ParseCommandLine as
 * main would, and compare the mode, data directory and listing choices or expect
 * std::invalid_argument. The last test takes the exit codes from both texts by regular expressions
 * and compares them, so the wording of those texts matters to it.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/CommandLineUnit.h"
#include "tests/support/CaseName.h"
#include "tests/support/FileText.h"

namespace {

using TMode = TCommandLine::TMode;

// Takes the list by value, because the program's name is put in front of it as argv[0] and the
// caller's table row must stay unchanged.
TCommandLine Parse(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "kx720hand");
    return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

struct TParseCase {
    std::vector<const char*> Arguments;
    TMode Mode;
    // Empty when no directory was given; otherwise it ends in exactly one '/', added if missing:
    // "relative" gives "relative/" and "/srv/hand/" stays.
    const char* DataDir;
};

class CommandLineTest : public testing::TestWithParam<TParseCase> {};

TEST_P(CommandLineTest, ReadsModeAndDataDirectory)
{
    const TCommandLine commandLine = Parse(GetParam().Arguments);
    EXPECT_EQ(commandLine.Mode, GetParam().Mode);
    EXPECT_EQ(commandLine.DataDir, GetParam().DataDir);
}

// --version wins over --headless, and --help is answered even with an unknown argument after it.
// --user-data-dir leaves DataDir empty here, so the parser does not look the directory up.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    testing::Values(
        TParseCase{{}, TMode::Window, ""}, TParseCase{{"--headless"}, TMode::Headless, ""},
        TParseCase{{"--data-dir", "/var/lib/kx720hand", "--headless"}, TMode::Headless, "/var/lib/kx720hand/"},
        TParseCase{{"--headless", "--data-dir=/srv/hand/"}, TMode::Headless, "/srv/hand/"},
        TParseCase{{"--data-dir", "relative"}, TMode::Window, "relative/"},
        TParseCase{{"--headless", "--version"}, TMode::Version, ""}, TParseCase{{"--help", "--bogus"}, TMode::Help, ""},
        TParseCase{{"-h"}, TMode::Help, ""},
        TParseCase{{"--check", "--data-dir", "/var/lib/kx720hand"}, TMode::Check, "/var/lib/kx720hand/"},
        TParseCase{{"--list-readers", "--data-dir", "/var/lib/kx720hand"}, TMode::ListReaders, "/var/lib/kx720hand/"},
        TParseCase{{"--user-data-dir"}, TMode::Window, ""}),
    testsupport::NamedBy([](const TParseCase& c) { return testsupport::Joined(c.Arguments); }));

TEST(CommandLineErrorTest, RefusesUnknownAndIncompleteArguments)
{
    // The first list spells out its type, from which the type of the others follows. The rows
    // refuse a day that does not exist (2024-02-30), dates without full digits, hand numbers with
    // seven digits or a G, and choices given to a mode that does not take them, such as --csv with
    // --headless.
    for (const std::vector<const char*>& arguments : {std::vector<const char*>{"--bogus"},
                                                      {"--headless", "extra"},
                                                      {"--data-dir"},
                                                      {"--data-dir="},
                                                      {"--data-dir", ""},
                                                      {"--HEADLESS"},
                                                      {"--user-data-dir", "--data-dir", "/srv"},
                                                      {"--tags-out", "--since"},
                                                      {"--tags-out", "--since", "2024-02-30"},
                                                      {"--tags-out", "--since", "2024-3-5"},
                                                      {"--tags-out", "--since=24-03-05"},
                                                      {"--register", "--hand", "0A1B2C3"},
                                                      {"--register", "--hand", "0A1B2C3G"},
                                                      {"--tags-out", "--hand", "0A1B2C3D"},
                                                      {"--headless", "--csv"},
                                                      {"--list-readers", "--csv"},
                                                      {"--since", "2024-03-05"}})
        EXPECT_THROW(Parse(arguments), std::invalid_argument) << testsupport::Joined(arguments);
}

TEST(CommandLineRegisterTest, ReadsTheListingsAndTheirChoices)
{
    // 2024 is a leap year, so this date is valid, where the 30th is refused above.
    const TCommandLine tags = Parse({"--tags-out", "--since", "2024-02-29", "--csv", "--data-dir", "/srv"});
    EXPECT_EQ(tags.Mode, TMode::TagsOut);
    EXPECT_EQ(tags.Since, "2024-02-29");
    EXPECT_TRUE(tags.Csv);
    EXPECT_EQ(tags.DataDir, "/srv/");
    // Choices may come before the mode and be joined by '='. The hand number is turned into
    // capitals.
    const TCommandLine rows = Parse({"--hand=0a1b2c3d", "--register", "--since=2024-03-05"});
    EXPECT_EQ(rows.Mode, TMode::Register);
    EXPECT_EQ(rows.HandNo, "0A1B2C3D");
    EXPECT_EQ(rows.Since, "2024-03-05");
    EXPECT_FALSE(rows.Csv);
}

}  // namespace

namespace {

// Line breaks count as blanks too, so a sentence wrapped over two lines can be matched as one.
std::string WithSingleBlanks(const std::string& text)
{
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The manual page's EXIT STATUS: each code ("*3*" on a line of its own) with the text below it, blanks joined.
std::map<int, std::string> ManualPageExitCodes()
{
    const std::string page = testsupport::ReadFile(std::string(KX720_SOURCE_DIR) + "/docs/man/kx720hand.8.scd");
    std::istringstream lines(page);
    std::map<int, std::string> codes;
    bool inside = false;
    // Below zero until the first code is met, so that text between the heading and that code is
    // dropped.
    int code = -1;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        // Only a top-level heading opens or closes the section; a line starting with "## " does
        // not match, as its second character is no blank.
        if (line.rfind("# ", 0) == 0)
            inside = line == "# EXIT STATUS";
        else if (inside && std::regex_match(line, match, std::regex(R"(\*([0-9]+)\*)")))
            code = std::stoi(match[1]);
        else if (inside && code >= 0)
            codes[code] += WithSingleBlanks(line) + " ";
    }
    // A code gets its entry with the first line after it, so a code on the very last line of the
    // page would be absent.
    return codes;
}

}  // namespace

// Every exit code the usage text gives ("exit code 3 when ...", "exit 0 when ... and 1 otherwise") has its
// entry in the manual page, and the package or option the usage names beside a code is named under that code
// and under no other: the page once gave 1 for a missing kx720hand-desk, where the program exits 3.
TEST(ExitStatusDocumentation, ManualPageGivesTheExitCodesOfTheUsageText)
{
    const std::map<int, std::string> documented = ManualPageExitCodes();
    ASSERT_FALSE(documented.empty()) << "no EXIT STATUS codes in the manual page";
    const std::string usage = WithSingleBlanks(UsageText());
    const std::regex named(R"(kx720hand-[a-z]+|--[a-z-]+)");
    // Group 2 is the code, group 3 the reason and group 5 the code of the "otherwise" part. "exit
    // 0 when X and 1 otherwise" gives 0, X and 1; "(exit code 3 when Y)" gives 3 and Y with group
    // 5 unmatched.
    const std::regex clause(R"(exit (code )?([0-9]+) when ([^()]*?)(\)|$| and ([0-9]+) otherwise))");
    int clauses = 0;
    for (std::sregex_iterator it(usage.begin(), usage.end(), clause), end; it != end; ++it) {
        ++clauses;
        std::vector<int> codes = {std::stoi((*it)[2])};
        if ((*it)[5].matched)
            codes.push_back(std::stoi((*it)[5]));
        for (const int code : codes)
            EXPECT_TRUE(documented.count(code)) << "the manual page does not give exit code " << code;
        // Kept as a string of its own, since the iterators below point into it.
        const std::string reason = (*it)[3];
        for (std::sregex_iterator name(reason.begin(), reason.end(), named), none; name != none; ++name)
            for (const auto& [code, text] : documented) {
                const bool named = text.find(name->str()) != std::string::npos;
                // Demands both directions at once: the name must stand under the first code and be
                // absent under each other one. For codes 0 and 1 it has to appear under 0 and not
                // under 1.
                EXPECT_EQ(named, code == codes.front())
                    << name->str() << " (exit " << codes.front() << " in --help) under exit code " << code;
            }
    }
    // If the usage text were worded so that the pattern matched nothing, the loop would check
    // nothing and pass; this count prevents that.
    EXPECT_GE(clauses, 2) << "the usage text gives no exit codes any more:\n" << usage;
}
