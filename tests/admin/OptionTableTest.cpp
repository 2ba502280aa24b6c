// The options tables as tables: a row added by copying another must get its own key and member, every
// row of a saved object carries its own value through a save and a load, and every number key keeps to its range.
#include "admin/IniFileUnit.h"
#include "admin/OptionTableUnit.h"
#include "admin/PasswordHashUnit.h"
#include "common/AsciiCaseUnit.h"
#include "host/OptionObjectsUnit.h"

#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <string>
#include <variant>
#include <vector>

namespace {

// Option.ini matches section and key names without regard to case, so keys differing only in case clash.
template <class TObject>
void ExpectOwnKeysAndMembers(std::set<std::string>& keys)
{
    std::vector<typename TOptionRow<TObject>::TMember> members;
    for (const TOptionRow<TObject>& row : TObject::Table().Rows()) {
        EXPECT_TRUE(keys.insert(AsciiLowerCase(row.Section) + "/" + AsciiLowerCase(row.Key)).second)
            << "[" << row.Section << "] " << row.Key << " is in a table twice";
        EXPECT_EQ(std::count(members.begin(), members.end(), row.Member), 0)
            << row.Key << " shares its member with another row";
        members.push_back(row.Member);
    }
}

// A value other than the row's default.
struct TOtherValue {
    void operator()(int32_t& value) const { ++value; }
    void operator()(int64_t& value) const { ++value; }
    void operator()(bool& value) const { value = !value; }
    void operator()(std::string& value) const { value += "x"; }
};

template <class TObject>
void ExpectEveryRowSurvivesSaveAndLoad()
{
    for (const TOptionRow<TObject>& row : TObject::Table().Rows()) {
        SCOPED_TRACE(row.Key);
        const testsupport::TTempDir dir;
        TObject changed(dir.File("Option.ini"));
        std::visit([&](auto member) { TOtherValue()(changed.*member); }, row.Member);
        changed.Save();

        TObject loaded(dir.File("Option.ini"));
        loaded.Load();
        EXPECT_TRUE(TObject::Table().Equal(loaded, changed));
        EXPECT_FALSE(TObject::Table().Equal(loaded, TObject(dir.File("Option.ini"))));
    }
}

}  // namespace

TEST(OptionTable, NoTwoRowsShareAKeyOrAMember)
{
    std::set<std::string> keys;
    TProgramOptionObjects::ForEach(
        [&keys]<class TObject>(std::type_identity<TObject>) { ExpectOwnKeysAndMembers<TObject>(keys); });
}

TEST(OptionTable, EveryRowOfASavedObjectSurvivesSaveAndLoadOnItsOwn)
{
    TPasswordHash::SetCost(TPasswordHash::TCost::Minimum);
    TProgramOptionObjects::ForEach([]<class TObject>(std::type_identity<TObject>) {
        if constexpr (IsSavedOptionObject<TObject>)
            ExpectEveryRowSurvivesSaveAndLoad<TObject>();
    });
}

namespace {

// The value of a key as the options object holding it loaded it, widened; nothing when no table holds it.
template <class TObject>
std::optional<int64_t> LoadedValue(const TIniFile& ini, const std::string& section, const std::string& key)
{
    for (const TOptionRow<TObject>& row : TObject::Table().Rows()) {
        if (row.Section != section || row.Key != key)
            continue;
        TObject object = [] {
            if constexpr (std::is_default_constructible_v<TObject>)
                return TObject();
            else
                return TObject("unused");
        }();
        object.Load(ini);
        return std::visit(
            [&object](auto member) -> std::optional<int64_t> {
                if constexpr (std::is_integral_v<std::remove_reference_t<decltype(object.*member)>>)
                    return static_cast<int64_t>(object.*member);
                else
                    return std::nullopt;
            },
            row.Member);
    }
    return std::nullopt;
}

template <class TObject>
void AddIntegerKeys(std::set<std::string>& keys)
{
    for (const TOptionRow<TObject>& row : TObject::Table().Rows())
        if (row.Type == TOptionKey::TType::Integer)
            keys.insert(std::string(row.Section) + "/" + row.Key);
}

}  // namespace

// Each number key meets values an administrator or an intruder may write, with the exact value it then holds
// and the warning it gives: a value out of the key's range or no integer is warned, and the default used.
TEST(OptionTable, HostileNumbersGiveTheDefaultWithAWarning)
{
    TPasswordHash::SetCost(TPasswordHash::TCost::Minimum);
    // The hostile values and what each reads as (nothing: no integer at all).
    const std::vector<std::pair<std::string, std::optional<int64_t>>> values = {
        {"-1", -1}, {"0", 0}, {"2147483647", 2147483647}, {"99999999999", std::nullopt}, {"0x10", 16}, {"ten", {}},
    };
    struct TKeyCase {
        std::string Section, Key;
        int64_t Default;
        std::string Range;          // as the warning gives it; "" for a key that takes every 32-bit value
        std::vector<int64_t> Held;  // for each of the values above
    };
    const std::vector<TKeyCase> cases = {
        {"SysOption", "DoorlockPortNo", 8886, "1 and 65535", {8886, 8886, 8886, 8886, 16, 8886}},
        {"SysOption", "HandPortNo", 8886, "1 and 65535", {8886, 8886, 8886, 8886, 16, 8886}},
        {"SysOption", "PolicePortNo", 8885, "1 and 65535", {8885, 8885, 8885, 8885, 16, 8885}},
        {"SysOption", "MemberPortNo", 8883, "1 and 65535", {8883, 8883, 8883, 8883, 16, 8883}},
        {"SysOption", "ScanPortNo", 8881, "1 and 65535", {8881, 8881, 8881, 8881, 16, 8881}},
        {"DoorlockOption", "DelayMinutes", 0, "0 and 1440", {0, 0, 0, 0, 16, 0}},
        {"DoorlockOption", "DelayMinutes2", 0, "0 and 1440", {0, 0, 0, 0, 16, 0}},
        {"DoorlockOption", "PmsServerPort", 9873, "1 and 65535", {9873, 9873, 9873, 9873, 16, 9873}},
        {"HandOption", "CurrentCardNo", 1, "", {-1, 0, 2147483647, 1, 16, 1}},
        {"Server", "RequestTimeoutSeconds", 30, "0 and 3600", {30, 0, 30, 30, 16, 30}},
        {"Server", "MaxConnections", 64, "1 and 1024", {64, 64, 64, 64, 16, 64}},
        {"Server", "MaxConnectionsPerPeer", 16, "1 and 1024", {16, 16, 16, 16, 16, 16}},
        {"Server", "LogKeepDays", 0, "0 and 36500", {0, 0, 0, 0, 16, 0}},
        {"Server", "LogMaxMegabytesPerDay", 256, "0 and 1048576", {256, 0, 256, 256, 16, 256}},
        {"Server", "RegisterKeepDays", 365, "0 and 36500", {365, 0, 365, 365, 16, 365}},
        {"Server", "RegisterMaxWaitingRows", 100000, "0 and 10000000", {100000, 0, 100000, 100000, 16, 100000}},
        {"Server", "RegisterMaxWaitingMegabytes", 32, "0 and 65536", {32, 0, 32, 32, 16, 32}},
        {"Server", "RegisterMaxRowsPerDay", 100000, "0 and 100000000", {100000, 0, 100000, 100000, 16, 100000}},
        {"Server", "WaitForTagSeconds", 0, "0 and 60", {0, 0, 0, 0, 16, 0}},
        {"Server", "RepeatWindowSeconds", 0, "0 and 86400", {0, 0, 0, 0, 16, 0}},
        {"Http", "Port", 8887, "1 and 65535", {8887, 8887, 8887, 8887, 16, 8887}},
    };
    std::set<std::string> tabled, covered;
    TProgramOptionObjects::ForEach(
        [&tabled]<class TObject>(std::type_identity<TObject>) { AddIntegerKeys<TObject>(tabled); });
    for (const TKeyCase& c : cases) {
        covered.insert(c.Section + "/" + c.Key);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto& [text, number] = values[i];
            SCOPED_TRACE("[" + c.Section + "] " + c.Key + "=" + text);
            const testsupport::TTempDir dir;
            testsupport::WriteFile(dir.File("Option.ini"), "[" + c.Section + "]\n" + c.Key + "=" + text + "\n");
            const TIniFile ini(dir.File("Option.ini"));
            std::optional<int64_t> held;
            TProgramOptionObjects::ForEach([&]<class TObject>(std::type_identity<TObject>) {
                if (!held)
                    held = LoadedValue<TObject>(ini, c.Section, c.Key);
            });
            EXPECT_EQ(held, c.Held[i]);
            const std::string line = "Option.ini [" + c.Section + "] " + c.Key + "=" + text + " (line 2) ";
            const std::string defaultText = std::to_string(c.Default);
            std::vector<std::string> warnings;
            if (!number)
                warnings.push_back(line + "is not an integer, so " + defaultText + " is used");
            else if (*number != c.Held[i])
                warnings.push_back(line + "is not between " + c.Range + ", so " + defaultText + " is used");
            EXPECT_EQ(ini.Warnings(), warnings);
        }
    }
    EXPECT_EQ(covered, tabled) << "every number key of the options tables has its row here";
}
