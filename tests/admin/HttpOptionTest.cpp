// The [Http] section: values used as written, values that cannot be used falling back with a warning, and
// the token never shown in a warning.
#include "admin/HttpOptionUnit.h"

#include "admin/IniFileUnit.h"

#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

struct THttpOptionCase {
    std::string Lines;  // of the [Http] section
    bool Enabled;
    std::string ListenAddress;
    int32_t Port;
    std::string AllowedPeers;
    std::string Token;
    std::vector<std::string> Warnings;
};

TEST(HttpOptionTest, UsableValuesAreTakenAndOthersWarnedWithTheirDefault)
{
    // No line at all gives the defaults in silence, whereas ListenAddress or Port with nothing
    // after its '=' is warned. Hexadecimal counts as an integer: 0x22B8 is 8192 + 512 + 176 + 8 =
    // 8888. Quotes around a token are taken off and the blanks inside it kept.
    const std::vector<THttpOptionCase> cases = {
        {"", true, "127.0.0.1", 8887, "", "", {}},
        {"Enabled=0\nListenAddress=::\nPort=0x22B8\nAllowedPeers=10.0.0.0/8\nToken=\"a long spaced secret\"\n",
         false,
         "::",
         8888,
         "10.0.0.0/8",
         "a long spaced secret",
         {}},
        {"ListenAddress=\nPort=\n",
         true,
         "127.0.0.1",
         8887,
         "",
         "",
         {"Option.ini [Http] ListenAddress= (line 2) is no numeric IPv4 or IPv6 address, so 127.0.0.1 is listened "
          "on",
          "Option.ini [Http] Port= (line 3) is not an integer, so 8887 is used"}},
        {"ListenAddress=localhost\nPort=http\nEnabled=yes\n",
         true,
         "127.0.0.1",
         8887,
         "",
         "",
         {"Option.ini [Http] Enabled=yes (line 4) is not an integer (0 = off, any other = on), so 1 is used",
          "Option.ini [Http] ListenAddress=localhost (line 2) is no numeric IPv4 or IPv6 address, so 127.0.0.1 is "
          "listened on",
          "Option.ini [Http] Port=http (line 3) is not an integer, so 8887 is used"}},
        {"AllowedPeers=pms.hotel\n",
         true,
         "127.0.0.1",
         8887,
         "pms.hotel",
         "",
         {"Option.ini [Http] AllowedPeers=pms.hotel (line 2) holds what is no numeric address or CIDR prefix, which "
          "admits no peer: pms.hotel"}},
        // A second copy of the token, or one that lost its '=', is warned without its value.
        {"Token=first\nToken=second\ntoken third\n",
         true,
         "127.0.0.1",
         8887,
         "",
         "first",
         {"Option.ini line 3 \"Token=***\" is ignored: line 2 already sets [Http] Token",
          "Option.ini line 4 \"token ***\" is ignored: it is no [section] heading, key=value line or ; comment",
          "Option.ini [Http] Token=*** (line 2) is shorter than 16 characters, so it is easily guessed: set a long "
          "random Token"}},
        // 0 would listen on a port the system picks, which no client knows.
        {"Port=0\n",
         true,
         "127.0.0.1",
         8887,
         "",
         "",
         {"Option.ini [Http] Port=0 (line 2) is not between 1 and 65535, so 8887 is used"}},
    };
    for (const THttpOptionCase& test : cases) {
        // Printed with a failure: the checks below do not stop the loop and would not tell by
        // themselves which row they belong to.
        SCOPED_TRACE(test.Lines);
        const testsupport::TTempDir dir;
        testsupport::WriteFile(dir.File("Option.ini"), "[Http]\n" + test.Lines);
        // Private, as the program saves a file holding a secret.
        std::filesystem::permissions(dir.File("Option.ini"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const TIniFile ini(dir.File("Option.ini"));
        THttpOption option;
        option.Load(ini);
        EXPECT_EQ(option.Enabled, test.Enabled);
        EXPECT_EQ(option.ListenAddress, test.ListenAddress);
        EXPECT_EQ(option.Port, test.Port);
        EXPECT_EQ(option.AllowedPeers, test.AllowedPeers);
        EXPECT_EQ(option.Token, test.Token);
        // Asked for only after Load, because a value is judged when it is read; a line that is
        // ignored is warned without any read.
        EXPECT_EQ(ini.Warnings(), test.Warnings);
    }
}

// Blanks and control characters at the ends are no part of the token (an HTTP header drops them, and a typed
// password loses them too); a token under 16 characters is used but warned. The value itself is never shown.
TEST(HttpOptionTest, AShortOrBlankPaddedTokenIsWarned)
{
    // Also the stem of a joined warning: a token that is both padded and short gets a single
    // entry, in which the second reason follows after "; " without the file, section and line
    // being repeated.
    const std::string blanksWarning =
        "Option.ini [Http] Token=*** (line 2) has blanks or control characters at its ends, which are no part of "
        "the token";
    // The limit lies between two rows: 0123456789abcdef has 16 characters and passes,
    // 0123456789abcde has 15 and gets this warning.
    const std::string shortWarning = "Option.ini [Http] Token=*** (line 2) is shorter than 16 characters, so it is "
                                     "easily guessed: set a long random Token";
    // Value is what follows "Token=" in the file, quotes included. The quotes matter for the
    // padded rows: blanks outside quotes are trimmed as the line is read, so only quoted ones get
    // as far as the token's own check.
    const struct {
        std::string Value;
        std::string Token;
        std::vector<std::string> Warnings;
    } cases[] = {
        {"0123456789abcdef", "0123456789abcdef", {}},
        {"x",
         "x",
         {"Option.ini [Http] Token=*** (line 2) is shorter than 16 characters, so it is easily guessed: "
          "set a long random Token"}},
        {"0123456789abcde", "0123456789abcde", {shortWarning}},
        {"\"  0123456789abcdef  \"", "0123456789abcdef", {blanksWarning}},
        {"\"\t x \"",
         "x",
         {blanksWarning + "; is shorter than 16 characters, so it is easily guessed: set a long "
                          "random Token"}},
        {"\"    \"", "", {"Option.ini [Http] Token=*** (line 2) holds nothing but blanks, so no token is set"}},
        {"", "", {}},
        // Characters, not bytes: sixteen Chinese characters are 48 bytes, fifteen are short.
        {"口令口令口令口令口令口令口令口令", "口令口令口令口令口令口令口令口令", {}},
        {"口令口令口令口令口令口令口令口", "口令口令口令口令口令口令口令口", {shortWarning}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Value);
        const testsupport::TTempDir dir;
        testsupport::WriteFile(dir.File("Option.ini"), "[Http]\nToken=" + test.Value + "\n");
        // A token in a file that other users can read draws a warning of its own, which would join
        // the expected ones if the file kept a mode such as 0644.
        std::filesystem::permissions(dir.File("Option.ini"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const TIniFile ini(dir.File("Option.ini"));
        THttpOption option;
        option.Load(ini);
        // A short token is still taken, without its outer blanks; one of nothing but blanks ends
        // up as no token.
        EXPECT_EQ(option.Token, test.Token);
        EXPECT_EQ(ini.Warnings(), test.Warnings);
    }
}

TEST(HttpOptionTest, AllowedHostsAreNamesWithoutPorts)
{
    const struct {
        std::string Value;
        std::vector<std::string> Warnings;
    } cases[] = {
        {"desk1.hotel.example, Desk2 10.0.0.5 [fd00::5] fd00::6", {}},
        {"desk1:8887 http://desk2/ *.hotel.example [10.0.0.5] desk_3",
         {"Option.ini [Http] AllowedHosts=desk1:8887 http://desk2/ *.hotel.example [10.0.0.5] desk_3 (line 2) holds "
          "what is no host name (a name or numeric address without a port), which matches no request: desk1:8887, "
          "http://desk2/, *.hotel.example, [10.0.0.5]"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Value);
        const testsupport::TTempDir dir;
        testsupport::WriteFile(dir.File("Option.ini"), "[Http]\nAllowedHosts=" + test.Value + "\n");
        // No permissions are set here, unlike in the test above: the file holds no token, so its
        // mode draws no warning.
        const TIniFile ini(dir.File("Option.ini"));
        THttpOption option;
        option.Load(ini);
        EXPECT_EQ(option.AllowedHosts, test.Value);  // kept as written: the good entries still count
        EXPECT_EQ(ini.Warnings(), test.Warnings);
    }
}

}  // namespace
