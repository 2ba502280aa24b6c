// The [Server] section: values used as written, and values that cannot be used falling back to their
// defaults with a warning that names the line.
#include "admin/ServerOptionUnit.h"

#include "admin/IniFileUnit.h"
#include "admin/LogFileUnit.h"

#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// One row holds the lines under [Server], the value of each field after loading and the full list
// of warnings in the order they are given.
struct TServerOptionCase {
    std::string Lines;  // of the [Server] section
    std::string ListenAddress;
    std::string AllowedPeers;
    int32_t RequestTimeoutSeconds;
    int32_t MaxConnections;
    int32_t MaxConnectionsPerPeer;
    int32_t LogKeepDays;
    std::vector<std::string> Warnings;
};

// Whole warning texts are compared, so a missing, extra, reworded or reordered one fails, and an
// empty list demands silence. A change to the wording in the program therefore needs the same
// change here.
TEST(ServerOptionTest, UsableValuesAreTakenAndOthersWarnedWithTheirDefault)
{
    // Rows are filled by position, with four numbers in a row: timeout, connections, connections
    // per peer, days kept. Two of them swapped still compile. The first row has no keys and so
    // pins the defaults 30, 64, 16 and 0.
    const std::vector<TServerOptionCase> cases = {
        {"", "", "", 30, 64, 16, 0, {}},
        {"ListenAddress=::\nAllowedPeers=192.168.1.10, 10.0.0.0/8 fd00::/8\nRequestTimeoutSeconds=0\n"
         "MaxConnections=1\nMaxConnectionsPerPeer=1\nLogKeepDays=90\n",
         "::",
         "192.168.1.10, 10.0.0.0/8 fd00::/8",
         0,
         1,
         1,
         90,
         {}},
        {"ListenAddress=127.0.0.1\nAllowedPeers=::ffff:10.1.2.3\n", "127.0.0.1", "::ffff:10.1.2.3", 30, 64, 16, 0, {}},
        // A value that cannot be listened on narrows the port to this host.
        {"ListenAddress=localhost\n",
         "127.0.0.1",
         "",
         30,
         64,
         16,
         0,
         {"Option.ini [Server] ListenAddress=localhost (line 2) is no numeric IPv4 or IPv6 address, so only "
          "127.0.0.1 is listened on"}},
        {"ListenAddress=192.168.1.300\n",
         "127.0.0.1",
         "",
         30,
         64,
         16,
         0,
         {"Option.ini [Server] ListenAddress=192.168.1.300 (line 2) is no numeric IPv4 or IPv6 address, so only "
          "127.0.0.1 is listened on"}},
        // Kept as written: the bad entries admit nobody, the good ones still admit theirs.
        {"AllowedPeers=192.168.1.300, 10.0.0.0/8 host.example 10.0.0.1/33 fe80::1/129\n",
         "",
         "192.168.1.300, 10.0.0.0/8 host.example 10.0.0.1/33 fe80::1/129",
         30,
         64,
         16,
         0,
         {"Option.ini [Server] AllowedPeers=192.168.1.300, 10.0.0.0/8 host.example 10.0.0.1/33 fe80::1/129 (line 2) "
          "holds what is no numeric address or CIDR prefix, which admits no peer: 192.168.1.300, host.example, "
          "10.0.0.1/33, fe80::1/129"}},
        {"AllowedPeers=,\n",
         "",
         ",",
         30,
         64,
         16,
         0,
         {"Option.ini [Server] AllowedPeers=, (line 2) holds no address, so it admits no peer"}},
        {"AllowedPeers=127.0.0.2/0 10.1.2.3/8 ::127.0.0.2 host\n",
         "",
         "127.0.0.2/0 10.1.2.3/8 ::127.0.0.2 host",
         30,
         64,
         16,
         0,
         {"Option.ini [Server] AllowedPeers=127.0.0.2/0 10.1.2.3/8 ::127.0.0.2 host (line 2) holds what is no "
          "numeric address or CIDR prefix, which admits no peer: host; holds a prefix of length 0, which admits "
          "every address of its family: 127.0.0.2/0; holds a prefix with address bits beyond its length, which "
          "admits the whole network of that length: 127.0.0.2/0, 10.1.2.3/8; holds an IPv4 address in an IPv6 "
          "form that no IPv4 peer ever matches (write it as a.b.c.d or a.b.c.d/n): ::127.0.0.2"}},
        {"RequestTimeoutSeconds=-1\nMaxConnections=0\nMaxConnectionsPerPeer=-5\nLogKeepDays=-1\n",
         "",
         "",
         30,
         64,
         16,
         0,
         {"Option.ini [Server] RequestTimeoutSeconds=-1 (line 2) is not between 0 and 3600, so 30 is used",
          "Option.ini [Server] MaxConnections=0 (line 3) is not between 1 and 1024, so 64 is used",
          "Option.ini [Server] MaxConnectionsPerPeer=-5 (line 4) is not between 1 and 1024, so 16 is used",
          "Option.ini [Server] LogKeepDays=-1 (line 5) is not between 0 and 36500, so 0 is used"}},
        {"MaxConnections=many\n",
         "",
         "",
         30,
         64,
         16,
         0,
         {"Option.ini [Server] MaxConnections=many (line 2) is not an integer, so 64 is used"}},
    };
    for (const TServerOptionCase& test : cases) {
        SCOPED_TRACE(test.Lines);
        const testsupport::TTempDir dir;
        testsupport::WriteFile(dir.File("Option.ini"), "[Server]\n" + test.Lines);
        const TIniFile ini(dir.File("Option.ini"));
        TServerOption option;
        option.Load(ini);
        EXPECT_EQ(option.ListenAddress, test.ListenAddress);
        // Unlike the listening address, this text is never replaced. Even "," stays as it is,
        // since an emptied value could not be told from a key that was left out.
        EXPECT_EQ(option.AllowedPeers, test.AllowedPeers);
        EXPECT_EQ(option.RequestTimeoutSeconds, test.RequestTimeoutSeconds);
        EXPECT_EQ(option.MaxConnections, test.MaxConnections);
        EXPECT_EQ(option.MaxConnectionsPerPeer, test.MaxConnectionsPerPeer);
        EXPECT_EQ(option.LogKeepDays, test.LogKeepDays);
        // Read from the same ini object that was handed to Load, and only after it, because the
        // range warnings are gathered there and not in the option object.
        EXPECT_EQ(ini.Warnings(), test.Warnings);
    }
}

// Follows the key through both steps, from the file to megabytes and from megabytes to bytes,
// where one megabyte is 1 << 20 = 1048576 bytes.
TEST(ServerOptionTest, TheDayLogCeilingIsInMegabytesWithZeroForNone)
{
    const struct {
        std::string Lines;
        int32_t Megabytes;
        // Needs 64 bits: the largest value the key takes, 1048576 megabytes, is 2 to the power of
        // 40 bytes.
        uint64_t Bytes;
        std::vector<std::string> Warnings;
    } cases[] = {
        {"", 256, 256ull << 20, {}},
        {"LogMaxMegabytesPerDay=1\n", 1, 1ull << 20, {}},
        {"LogMaxMegabytesPerDay=0\n", 0, 0, {}},
        {"LogMaxMegabytesPerDay=-1\n",
         256,
         256ull << 20,
         {"Option.ini [Server] LogMaxMegabytesPerDay=-1 (line 2) is not between 0 and 1048576, so 256 is used"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Lines);
        const testsupport::TTempDir dir;
        testsupport::WriteFile(dir.File("Option.ini"), "[Server]\n" + test.Lines);
        const TIniFile ini(dir.File("Option.ini"));
        TServerOption option;
        option.Load(ini);
        EXPECT_EQ(option.LogMaxMegabytesPerDay, test.Megabytes);
        // The loaded value is converted, not the text of the file. For -1 the range check has
        // already put 256 in its place, so the result is 268435456 bytes and no negative number
        // reaches the conversion.
        EXPECT_EQ(DayLogCeilingBytes(option.LogMaxMegabytesPerDay), test.Bytes);
        EXPECT_EQ(ini.Warnings(), test.Warnings);
    }
}

}  // namespace

// The whole value must match, in upper or lower case: "En" selects English, but "english" does
// not, although it begins with "en". It is warned and leaves the answers in Chinese.
TEST(ServerOptionTest, AnswerLanguageIsChineseOrEnglishInEitherCase)
{
    const struct {
        const char* Value;
        bool English;
        std::vector<std::string> Warnings;
    } cases[] = {
        {"zh", false, {}},
        {"ZH", false, {}},
        {"en", true, {}},
        {"En", true, {}},
        {"english",
         false,
         {"Option.ini [Server] AnswerLanguage=english (line 2) is neither zh nor en, so answers are "
          "in Chinese"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Value);
        const testsupport::TTempDir dir;
        // The first literal is made a std::string because a literal and a const char* cannot be
        // joined with +.
        testsupport::WriteFile(dir.File("Option.ini"), std::string("[Server]\nAnswerLanguage=") + test.Value + "\n");
        const TIniFile ini(dir.File("Option.ini"));
        TServerOption option;
        option.Load(ini);
        EXPECT_EQ(option.AnswersInEnglish(), test.English);
        EXPECT_EQ(ini.Warnings(), test.Warnings);
    }
}

// PriorityPeers meets the same kinds of bad entry as AllowedPeers, but its warnings must speak of
// priority and not of admission: "," gives "no peer has priority" here and "admits no peer" there.
TEST(ServerOptionTest, PriorityPeersAreKeptAsWrittenAndTheirEntriesWarnedInTheirOwnWords)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"192.0.2.10, 10.0.0.0/8", {}},
        {",", {"Option.ini [Server] PriorityPeers=, (line 2) holds no address, so no peer has priority"}},
        {"192.0.2.10 pms.example 0.0.0.0/0 10.1.2.3/8",
         {"Option.ini [Server] PriorityPeers=192.0.2.10 pms.example 0.0.0.0/0 10.1.2.3/8 (line 2) holds what is no "
          "numeric address or CIDR prefix, which gives no peer priority: pms.example; holds a prefix of length 0, "
          "which gives every address of its family priority: 0.0.0.0/0; holds a prefix with address bits beyond "
          "its length, which gives the whole network of that length priority: 10.1.2.3/8"}},
    };
    for (const auto& [value, warnings] : cases) {
        SCOPED_TRACE(value);
        const testsupport::TTempDir dir;
        testsupport::WriteFile(dir.File("Option.ini"), "[Server]\nPriorityPeers=" + value + "\n");
        const TIniFile ini(dir.File("Option.ini"));
        TServerOption option;
        option.Load(ini);
        // Entries that are warned about stay in the value too, so the text is compared with
        // exactly what was written to the file.
        EXPECT_EQ(option.PriorityPeers, value);
        EXPECT_EQ(ini.Warnings(), warnings);
    }
}
