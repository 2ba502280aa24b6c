#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/CommandLineUnit.h"
#include "tests/support/CaseName.h"

namespace {

using TMode = TCommandLine::TMode;

TCommandLine Parse(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "kx720hand");
    return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

struct TParseCase {
    std::vector<const char*> Arguments;
    TMode Mode;
    const char* DataDir;
};

class CommandLineTest : public testing::TestWithParam<TParseCase> {};

TEST_P(CommandLineTest, ReadsModeAndDataDirectory)
{
    const TCommandLine commandLine = Parse(GetParam().Arguments);
    EXPECT_EQ(commandLine.Mode, GetParam().Mode);
    EXPECT_EQ(commandLine.DataDir, GetParam().DataDir);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    testing::Values(TParseCase{{}, TMode::Window, ""}, TParseCase{{"--headless"}, TMode::Headless, ""},
                    TParseCase{
                        {"--data-dir", "/var/lib/kx720hand", "--headless"}, TMode::Headless, "/var/lib/kx720hand/"},
                    TParseCase{{"--headless", "--data-dir=/srv/hand/"}, TMode::Headless, "/srv/hand/"},
                    TParseCase{{"--data-dir", "relative"}, TMode::Window, "relative/"},
                    TParseCase{{"--headless", "--version"}, TMode::Version, ""},
                    TParseCase{{"--help", "--bogus"}, TMode::Help, ""}, TParseCase{{"-h"}, TMode::Help, ""},
                    TParseCase{{"--check", "--data-dir", "/var/lib/kx720hand"}, TMode::Check, "/var/lib/kx720hand/"},
                    TParseCase{{"--user-data-dir"}, TMode::Window, ""}),
    testsupport::NamedBy([](const TParseCase& c) { return testsupport::Joined(c.Arguments); }));

TEST(CommandLineErrorTest, RefusesUnknownAndIncompleteArguments)
{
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
                                                      {"--since", "2024-03-05"}})
        EXPECT_THROW(Parse(arguments), std::invalid_argument) << testsupport::Joined(arguments);
}

TEST(CommandLineRegisterTest, ReadsTheListingsAndTheirChoices)
{
    const TCommandLine tags = Parse({"--tags-out", "--since", "2024-02-29", "--csv", "--data-dir", "/srv"});
    EXPECT_EQ(tags.Mode, TMode::TagsOut);
    EXPECT_EQ(tags.Since, "2024-02-29");
    EXPECT_TRUE(tags.Csv);
    EXPECT_EQ(tags.DataDir, "/srv/");
    const TCommandLine rows = Parse({"--hand=0a1b2c3d", "--register", "--since=2024-03-05"});
    EXPECT_EQ(rows.Mode, TMode::Register);
    EXPECT_EQ(rows.HandNo, "0A1B2C3D");
    EXPECT_EQ(rows.Since, "2024-03-05");
    EXPECT_FALSE(rows.Csv);
}

}  // namespace
