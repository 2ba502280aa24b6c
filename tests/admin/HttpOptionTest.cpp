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

// The lines of one [Http] section and what THttpOption must hold after loading them. The expected
// values are the same set of defaults wherever a line is absent or unusable.
struct THttpOptionCase {
    std::string Lines;  // of the [Http] section
    bool Enabled;
    std::string ListenAddress;
    int32_t Port;
    // The text as written, even if unusable: pms.hotel stays in the option and is warned to admit
    // no peer.
    std::string AllowedPeers;
    std::string Token;
    std::vector<std::string> Warnings;
};

TEST(HttpOptionTest, UsableValuesAreTakenAndOthersWarnedWithTheirDefault)
{
    // Port=0x22B8 is hexadecimal for 8888, one off the default 8887, so it cannot be mistaken for
    // the fallback. An absent key takes its default silently, while an empty ListenAddress= or
    // Port= takes it with a warning.
    const std::vector<THttpOptionCase> cases = {
        {"", true, "127.0.0.1", 8887, "", "", {}},
        {"Enabled=0\nListenAddress=::\nPort=0x22B8\nAllowedPeers=10.0.0.0/8\nToken=\"  spaced secret \"\n",
         false,
         "::",
         8888,
         "10.0.0.0/8",
         "  spaced secret ",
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
          "Option.ini line 4 \"token ***\" is ignored: it is no [section] heading, key=value line or ; comment"}},
    };
    for (const THttpOptionCase& test : cases) {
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
        // Checked after Load, because a warning such as the one naming 8887 needs the default that
        // is known when the value is read.
        EXPECT_EQ(ini.Warnings(), test.Warnings);
    }
}

}  // namespace
