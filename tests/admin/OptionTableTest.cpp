// The options tables as tables: a row added by copying another must get its own key and member, and every
// row of a saved object carries its own value through a save and a load.
#include "admin/OptionTableUnit.h"
#include "admin/PasswordHashUnit.h"
#include "admin/HttpOptionUnit.h"
#include "hand/ReaderOptionUnit.h"
#include "admin/ServerOptionUnit.h"
#include "admin/SysOptionUnit.h"
#include "hand/HandOptionUnit.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Option.ini matches section and key names without regard to case, so keys differing only in case clash.
template <class TObject>
void ExpectOwnKeysAndMembers(std::set<std::string>& keys)
{
    std::vector<typename TOptionRow<TObject>::TMember> members;
    for (const TOptionRow<TObject>& row : TObject::Table().Rows()) {
        EXPECT_TRUE(keys.insert(Lower(row.Section) + "/" + Lower(row.Key)).second)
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
    ExpectOwnKeysAndMembers<TSysOption>(keys);
    ExpectOwnKeysAndMembers<TOption>(keys);
    ExpectOwnKeysAndMembers<TServerOption>(keys);
    ExpectOwnKeysAndMembers<THttpOption>(keys);
    ExpectOwnKeysAndMembers<TReaderOption>(keys);
}

TEST(OptionTable, EveryRowOfASavedObjectSurvivesSaveAndLoadOnItsOwn)
{
    TPasswordHash::SetCost(TPasswordHash::TCost::Minimum);
    ExpectEveryRowSurvivesSaveAndLoad<TSysOption>();
    ExpectEveryRowSurvivesSaveAndLoad<TOption>();
}
