// One key written into arbitrary Option.ini text and the file read back, as a settings dialog saves:
// the written value reads back as written, every other key reads as before, and the settings' own
// load-save-load is a fixed point (a second save writes the same bytes as the first) that leaves the
// read-only [Server] settings as they were.
// Input: byte 0 picks the key (one of the options tables' keys, or a key of a section the program does not
// know); the value runs up to the first line feed; the file text is the rest.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "admin/IniFileUnit.h"
#include "admin/OptionTableUnit.h"
#include "admin/PasswordHashUnit.h"
#include "fuzz/FuzzSupport.h"
#include "host/OptionObjectsUnit.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

namespace {

struct TKey {
    const char* Section;
    const char* Name;
};

template <class TObject>
void AddKeys(std::vector<TKey>& keys)
{
    for (const TOptionRow<TObject>& row : TObject::Table().Rows())
        keys.push_back({row.Section, row.Key});
}

// Every key of the options tables, and one of a section the program does not know.
const std::vector<TKey>& Keys()
{
    static const std::vector<TKey> keys = [] {
        std::vector<TKey> all;
        TProgramOptionObjects::ForEach([&all]<class TObject>(std::type_identity<TObject>) { AddKeys<TObject>(all); });
        all.push_back({"Other", "Key"});
        return all;
    }();
    return keys;
}

constexpr const char* Absent = "\x01(absent)";

std::vector<std::string> ReadAllKeys(const std::string& fileName)
{
    const TIniFile ini(fileName);
    std::vector<std::string> values;
    for (const TKey& key : Keys())
        values.push_back(ini.ReadString(key.Section, key.Name, Absent));
    return values;
}

template <class TObject>
TObject Loaded(const std::string& fileName)
{
    if constexpr (IsSavedOptionObject<TObject>) {
        TObject object(fileName);
        object.Load();
        return object;
    } else {
        TObject object;
        object.Load(TIniFile(fileName));
        return object;
    }
}

// Loads every options object, then saves those a dialog saves; returns the file after the saves. Each loads
// again as it was: a saved one as saved, the read-only ones as before the saves.
std::string ExpectLoadSaveLoadFixed(const std::string& fileName)
{
    std::vector<std::function<void()>> saves, checks;
    TProgramOptionObjects::ForEach([&]<class TObject>(std::type_identity<TObject>) {
        const auto object = std::make_shared<TObject>(Loaded<TObject>(fileName));
        if constexpr (IsSavedOptionObject<TObject>)
            saves.push_back([object] { object->Save(); });
        checks.push_back([object, &fileName] {
            fuzzsupport::Expect(TObject::Table().Equal(Loaded<TObject>(fileName), *object),
                                IsSavedOptionObject<TObject> ? "saved settings load as they were saved"
                                                             : "saves leave the read-only settings as they were");
        });
    });
    for (const std::function<void()>& save : saves)
        save();
    const std::string saved = testsupport::ReadFile(fileName);
    for (const std::function<void()>& check : checks)
        check();
    return saved;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A plain-text password in the file is hashed on load; the cheapest hash keeps inputs fast.
    TPasswordHash::SetCost(TPasswordHash::TCost::Minimum);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const testsupport::TTempDir dir;
    const std::string fileName = dir.File("Option.ini");
    std::string_view input = fuzzsupport::Bytes(data, size);
    if (input.empty())
        return -1;
    const std::size_t written = static_cast<uint8_t>(input.front()) % Keys().size();
    input.remove_prefix(1);
    const std::size_t valueEnd = std::min(input.find('\n'), input.size());
    const std::string value(input.substr(0, valueEnd));
    testsupport::WriteFile(fileName, std::string(input.substr(std::min(valueEnd + 1, input.size()))));

    const std::vector<std::string> before = ReadAllKeys(fileName);
    TIniFile ini(fileName);
    try {
        ini.WriteString(Keys()[written].Section, Keys()[written].Name, value);
    } catch (const std::invalid_argument&) {
        return -1;  // a value with a line break or zero byte cannot be stored and is refused
    }
    ini.UpdateFile();
    const std::vector<std::string> after = ReadAllKeys(fileName);
    for (std::size_t i = 0; i < Keys().size(); ++i) {
        if (i == written)
            fuzzsupport::Expect(after[i] == value, "the written value reads back as written");
        else
            fuzzsupport::Expect(after[i] == before[i], "every other key reads as before");
    }

    const std::string firstSave = ExpectLoadSaveLoadFixed(fileName);
    ExpectLoadSaveLoadFixed(fileName);
    fuzzsupport::Expect(testsupport::ReadFile(fileName) == firstSave, "a second save writes the same file");
    return 0;
}
