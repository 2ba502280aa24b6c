// Every setting read from arbitrary Option.ini text, by the file's value rules: whatever the file holds,
// loading gives values and never fails. The value of an integer or boolean key that reads as an integer
// (the same whatever default is asked for) reads as true exactly when it is not zero.
#include <cstdint>
#include <string>
#include <type_traits>

#include "admin/IniFileUnit.h"
#include "admin/OptionTableUnit.h"
#include "admin/PasswordHashUnit.h"
#include "fuzz/FuzzSupport.h"
#include "host/OptionObjectsUnit.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A plain-text password in the file is hashed on load; the cheapest hash keeps inputs fast.
    TPasswordHash::SetCost(TPasswordHash::TCost::Minimum);
    return 0;
}

namespace {

void ExpectBooleanRule(const TIniFile& ini, const char* section, const char* key)
{
    const int32_t low = ini.ReadInteger(section, key, INT32_MIN);
    const int32_t high = ini.ReadInteger(section, key, INT32_MAX);
    if (low == high)
        fuzzsupport::Expect(ini.ReadBool(section, key, false) == (low != 0) &&
                                ini.ReadBool(section, key, true) == (low != 0),
                            "an integer value reads as true exactly when it is not zero");
}

template <class TObject>
void ExpectBooleanRuleForNumbers(const TIniFile& ini)
{
    for (const TOptionRow<TObject>& row : TObject::Table().Rows())
        if (row.Type != TOptionKey::TType::String)
            ExpectBooleanRule(ini, row.Section, row.Key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const testsupport::TTempDir dir;
    const std::string fileName = dir.File("Option.ini");
    testsupport::WriteFile(fileName, std::string(fuzzsupport::Bytes(data, size)));

    const TIniFile ini(fileName);
    TProgramOptionObjects::ForEach([&]<class TObject>(std::type_identity<TObject>) {
        if constexpr (std::is_default_constructible_v<TObject>)
            TObject().Load(ini);
        else
            TObject(fileName).Load(ini);
        ExpectBooleanRuleForNumbers<TObject>(ini);
    });
    return 0;
}
