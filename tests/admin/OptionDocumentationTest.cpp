// The documentation of Option.ini against the options tables, so that neither can drift from the other:
// the manual page, the one reference, gives every key of the tables in its section with its type and
// default, and the example Option.ini every key with its default, and no other key; the README and the
// operator's guide in Chinese link to the manual page instead of repeating its table, and the guide names
// every key for its readers.
#include "admin/IniFileUnit.h"
#include "admin/OptionTableUnit.h"
#include "host/OptionObjectsUnit.h"

#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One key as a document gives it; Type is empty where the document does not say.
struct TDocumentedKey {
    std::string Section;
    std::string Key;
    std::string Type;
    std::string Default;
};

std::string SourceFile(const std::string& path)
{
    const std::string text = testsupport::ReadFile(std::string(KX720_SOURCE_DIR) + "/" + path);
    EXPECT_FALSE(text.empty()) << path << " cannot be read";
    return text;
}

// The lines from the heading line up to the next heading of the same level ("## " for "## Title").
std::vector<std::string> SectionLines(const std::string& text, const std::string& heading)
{
    const std::string level = heading.substr(0, heading.find(' ') + 1);
    std::istringstream lines(text);
    std::vector<std::string> section;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == heading)
            inside = true;
        else if (inside && line.rfind(level, 0) == 0)
            break;
        else if (inside)
            section.push_back(line);
    }
    EXPECT_FALSE(section.empty()) << "no heading \"" << heading << "\"";
    return section;
}

template <class TObject>
void AddTableKeys(std::vector<TDocumentedKey>& keys)
{
    for (const TOptionKey& row : TObject::Table().Rows()) {
        const std::string defaultText = row.DefaultText();
        keys.push_back({row.Section, row.Key, row.TypeName(), defaultText.empty() ? "empty" : defaultText});
    }
}

// Every key of the tables, in the documents' words.
std::vector<TDocumentedKey> TableKeys()
{
    std::vector<TDocumentedKey> keys;
    TProgramOptionObjects::ForEach(
        [&keys]<class TObject>(std::type_identity<TObject>) { AddTableKeys<TObject>(keys); });
    return keys;
}

std::string Name(const TDocumentedKey& key)
{
    return "[" + key.Section + "] " + key.Key;
}

bool IsPassword(const TDocumentedKey& key)
{
    return key.Section == "SysOption" && key.Key == "Password";
}

// Fails on a key missing on either side, a key given twice, or a different section, type or default. The
// password's default is the build's hash of its initial password, which a document describes in words:
// passwordDefault.
void ExpectSameKeys(const std::string& document, const std::vector<TDocumentedKey>& documented,
                    const std::string& passwordDefault)
{
    std::map<std::string, TDocumentedKey> byName;
    for (const TDocumentedKey& key : documented)
        EXPECT_TRUE(byName.emplace(Name(key), key).second) << document << " gives " << Name(key) << " twice";
    for (const TDocumentedKey& key : TableKeys()) {
        const auto found = byName.find(Name(key));
        if (found == byName.end()) {
            ADD_FAILURE() << document << " does not give " << Name(key);
            continue;
        }
        const TDocumentedKey& given = found->second;
        if (!given.Type.empty()) {
            EXPECT_EQ(given.Type, key.Type) << document << ": type of " << Name(key);
        }
        EXPECT_EQ(given.Default, IsPassword(key) ? passwordDefault : key.Default)
            << document << ": default of " << Name(key);
        byName.erase(found);
    }
    for (const auto& [name, key] : byName)
        ADD_FAILURE() << document << " gives " << name << ", which no options table has";
}

// Under "## [Section]", lines that begin with keys: "*Key* (type; default X)", "*Key* (default X)", or
// several keys with their defaults alone, "*A* (X), *B* (Y)".
std::vector<TDocumentedKey> ManualPageKeys()
{
    static const std::regex heading(R"(^## \[([A-Za-z]+)\]$)");
    static const std::regex entry(R"(\*([A-Za-z0-9]+)\* \((([a-z]+); )?(default:? )?([^)]*)\))");
    std::vector<TDocumentedKey> keys;
    std::string section;
    for (const std::string& line : SectionLines(SourceFile("docs/man/kx720hand.8.scd"), "# OPTION.INI")) {
        std::smatch match;
        if (std::regex_match(line, match, heading))
            section = match[1];
        else if (!section.empty() && line.rfind("*", 0) == 0)
            for (std::sregex_iterator it(line.begin(), line.end(), entry), end; it != end; ++it)
                keys.push_back({section, (*it)[1], (*it)[3], (*it)[5]});
    }
    return keys;
}

const std::string ExampleFile = "packaging/examples/Option.ini";

// ";Key=value" lines under "[Section]" headings, each with the comment lines just above it; every key line
// must have one.
std::vector<TDocumentedKey> ExampleKeys()
{
    static const std::regex heading(R"(^\[([A-Za-z]+)\]$)");
    static const std::regex key(R"(^;([A-Za-z0-9]+)=(.*)$)");
    std::istringstream lines(SourceFile(ExampleFile));
    std::vector<TDocumentedKey> keys;
    std::string section;
    bool explained = false;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, heading)) {
            section = match[1];
            explained = false;
        } else if (!section.empty() && std::regex_match(line, match, key)) {
            EXPECT_TRUE(explained) << ExampleFile << ": no comment explains " << line;
            keys.push_back({section, match[1], "", match[2].str().empty() ? "empty" : match[2].str()});
            explained = false;
        } else {
            explained = line.rfind("; ", 0) == 0;
        }
    }
    return keys;
}

// The example with every key line taken in (";Key=" becomes "Key="), Password left out.
std::string ExampleWithKeysTakenIn()
{
    return std::regex_replace(SourceFile(ExampleFile), std::regex(R"((^|\n);(?!Password=)([A-Za-z0-9]+=))"), "$1$2");
}

}  // namespace

TEST(OptionDocumentation, ManualPageGivesEveryKeyOfTheTablesWithItsTypeAndDefault)
{
    const std::vector<TDocumentedKey> documented = ManualPageKeys();
    ExpectSameKeys("docs/man/kx720hand.8.scd", documented, "the initial password set at build time");
    for (const TDocumentedKey& key : documented)
        EXPECT_FALSE(key.Type.empty()) << "docs/man/kx720hand.8.scd gives no type for " << Name(key);
}

// The reference is in one place: the README's configuration section and the guide send the reader to the
// manual page, and the README holds no table row of a key (the guide's tables say each key in Chinese).
TEST(OptionDocumentation, ReadmeAndGuideLinkToTheManualPageInsteadOfRepeatingItsTable)
{
    static const std::regex keyRow(R"((^|\n)\| `?\[[A-Za-z]+\]`? \| `?[A-Za-z0-9]+`? \|)");
    const std::string readme = SourceFile("README.md");
    const std::vector<std::string> configuration = SectionLines(readme, "## Configuration: Option.ini");
    std::string section;
    for (const std::string& line : configuration)
        section += line + "\n";
    EXPECT_NE(section.find("`man 8 kx720hand`, section OPTION.INI"), std::string::npos) << section;
    EXPECT_FALSE(std::regex_search(readme, keyRow)) << "README.md repeats the manual page's key table";
    const std::string guide = SourceFile("docs/zh-CN/运维手册.md");
    EXPECT_NE(guide.find("man 8 kx720hand"), std::string::npos) << "the guide does not link the manual page";
}

TEST(OptionDocumentation, OperatorGuideNamesEveryKey)
{
    const std::string guide = SourceFile("docs/zh-CN/运维手册.md");
    for (const TDocumentedKey& key : TableKeys()) {
        // A whole word: DelayMinutes2 does not name DelayMinutes.
        EXPECT_TRUE(std::regex_search(guide, std::regex("[^A-Za-z0-9]" + key.Key + "[^A-Za-z0-9]")))
            << "docs/zh-CN/运维手册.md does not name " << Name(key);
    }
}

TEST(OptionDocumentation, ExampleOptionFileGivesEveryKeyWithItsDefaultAndAComment)
{
    ExpectSameKeys(ExampleFile, ExampleKeys(), "new password");
}

// Copied as it stands the example changes nothing; with its keys taken in it reads without a warning, so
// every default it gives is a value the program takes as written.
TEST(OptionDocumentation, ExampleOptionFileReadsWithoutWarningAsItIsAndWithItsKeysTakenIn)
{
    testsupport::TTempDir dir;
    for (const std::string& text : {SourceFile(ExampleFile), ExampleWithKeysTakenIn()}) {
        const std::string fileName = dir.File("Option.ini");
        testsupport::WriteFile(fileName, text);
        const TIniFile ini(fileName);
        TOption option(fileName);
        option.Load(ini);
        TSysOption sysOption(fileName);
        sysOption.Load(ini);
        TServerOption serverOption;
        serverOption.Load(ini);
        EXPECT_EQ(ini.Warnings(), std::vector<std::string>{}) << text;
        EXPECT_TRUE(sysOption.InitialPasswordInForce());
    }
}
