// Names in Option.ini that no option table knows: warned with the nearest known name, and still kept.
#include "admin/UnknownOptionKeysUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/IniFileUnit.h"
#include "host/OptionObjectsUnit.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

namespace {

using Strings = std::vector<std::string>;

// The tables the program loads announce their keys when they are made.
void MakeTheOptionTables()
{
    TProgramOptionObjects::ForEach([]<class TObject>(std::type_identity<TObject>) { TObject::Table(); });
}

Strings WarningsFor(const std::string& text)
{
    MakeTheOptionTables();
    const testsupport::TTempDir dir;
    testsupport::WriteFile(dir.File("Option.ini"), text);
    // The result is complete before the temporary directory goes away at the end of the function.
    return UnknownOptionWarnings(TIniFile(dir.File("Option.ini")));
}

TEST(UnknownOptionKeysTest, MisspeltKeysAreNamedWithTheNearestKnownKey)
{
    const struct {
        const char* Text;
        Strings Warnings;
    } cases[] = {
        {"[Server]\nAllowedPeer=10.0.0.5\n",
         {"Option.ini line 2: unknown key AllowedPeer in [Server] is ignored; did you mean AllowedPeers?"}},
        {"[Server]\nLogKeep=abc\n",
         {"Option.ini line 2: unknown key LogKeep in [Server] is ignored; did you mean LogKeepDays?"}},
        {"[server]\nallowedpeers=10.0.0.5\nWAITFORTAGSECONDS=3\n", {}},
        {"[SysOption]\nHandPort=8887\n",
         {"Option.ini line 2: unknown key HandPort in [SysOption] is ignored; did you mean HandPortNo?"}},
        {"[SysOption]\nWirteLog=0\n",
         {"Option.ini line 2: unknown key WirteLog in [SysOption] is ignored; did you mean WriteLog?"}},
        {"[HandOption]\nAutoReadHnad=1\n",
         {"Option.ini line 2: unknown key AutoReadHnad in [HandOption] is ignored; did you mean AutoReadHand?"}},
        {"[DoorlockOption]\nDelayMinute=5\n",
         {"Option.ini line 2: unknown key DelayMinute in [DoorlockOption] is ignored; did you mean DelayMinutes?"}},
        {"[Server]\nColour=red\n", {"Option.ini line 2: unknown key Colour in [Server] is ignored"}},
        {"; comment\n[Server]\nListenAddress=\n\nAlowedPeers=1.2.3.4\nMaxConections=3\n",
         {"Option.ini line 5: unknown key AlowedPeers in [Server] is ignored; did you mean AllowedPeers?",
          "Option.ini line 6: unknown key MaxConections in [Server] is ignored; did you mean MaxConnections?"}},
        // A key of another section is unknown where it stands.
        {"[Server]\nHandPortNo=8887\n", {"Option.ini line 2: unknown key HandPortNo in [Server] is ignored"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Text);
        EXPECT_EQ(WarningsFor(test.Text), test.Warnings);
    }
}

TEST(UnknownOptionKeysTest, UnknownSectionIsWarnedOnceWithItsNearestSection)
{
    EXPECT_EQ(WarningsFor("[Sever]\nAllowedPeers=10.0.0.5\nFoo=1\n[SysOption]\nWriteLog=1\n[sever]\nBar=2\n"),
              Strings{"Option.ini line 1: unknown section [Sever] is ignored; did you mean [Server]?"});
    EXPECT_EQ(WarningsFor("[Printer]\nPort=9100\n"),
              Strings{"Option.ini line 1: unknown section [Printer] is ignored"});
}

TEST(UnknownOptionKeysTest, NearestNameNeedsACloseName)
{
    const Strings keys = {"ListenAddress", "AllowedPeers", "LogKeepDays", "MaxConnections", "MaxConnectionsPerPeer"};
    // The comparison ignores case, but the name comes back as spelled in the list.
    EXPECT_EQ(NearestName("allowedpeer", keys), "AllowedPeers");
    EXPECT_EQ(NearestName("MaxConnectionPerPeer", keys), "MaxConnectionsPerPeer");
    // This begins both MaxConnections and MaxConnectionsPerPeer, but it is 1 letter short of the
    // first and 8 short of the second.
    EXPECT_EQ(NearestName("MaxConnection", keys), "MaxConnections") << "the nearer of two that begin alike";
    EXPECT_EQ(NearestName("Timeout", keys), "");
    // A shortened name can be matched to the one it begins, as LogKeep is to LogKeepDays above,
    // but three letters are too few for that.
    EXPECT_EQ(NearestName("Max", keys), "") << "too short to be cut short";
}

TEST(UnknownOptionKeysTest, UnknownKeysAreKeptWhenTheOptionsAreSaved)
{
    MakeTheOptionTables();
    const testsupport::TTempDir dir;
    testsupport::WriteFile(dir.File("Option.ini"), "[SysOption]\nWirteLog=0\n[Sever]\nFoo=1\n");
    TSysOption options(dir.File("Option.ini"));
    // The file is read as it stands, so the misspelt key leaves WriteLog at its default.
    options.Load(TIniFile(dir.File("Option.ini")));
    options.Save();
    const std::string saved = testsupport::ReadFile(dir.File("Option.ini"));
    // Save writes the proper WriteLog key as well, but it must not remove or correct the misspelt
    // line.
    EXPECT_NE(saved.find("WirteLog=0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Sever]\nFoo=1"), std::string::npos) << saved;
}

}  // namespace
