// One key written into arbitrary Option.ini text and the file read back, as a settings dialog saves:
// the written value reads back as written, every other key reads as before, and the settings' own
// load-save-load is a fixed point (a second save writes the same bytes as the first).
// Input: byte 0 picks the key; the value runs up to the first line feed; the file text is the rest.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "admin/IniFileUnit.h"
#include "admin/PasswordHashUnit.h"
#include "admin/SysOptionUnit.h"
#include "fuzz/FuzzSupport.h"
#include "hand/HandOptionUnit.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

namespace {

struct TKey {
    const char* Section;
    const char* Name;
};

// Keys of the program's sections, and one of a section the program does not know.
const TKey Keys[] = {
    {"SysOption", "Password"},       {"SysOption", "HandPortNo"},
    {"SysOption", "WriteLog"},       {"DoorlockOption", "DelayMinutes"},
    {"DoorlockOption", "PmsServer"}, {"DoorlockOption", "DbConnection"},
    {"HandOption", "PortName"},      {"HandOption", "CurrentCardNo"},
    {"HandOption", "HotelId"},       {"Other", "Key"},
};

constexpr const char* Absent = "\x01(absent)";

std::vector<std::string> ReadAllKeys(const std::string& fileName)
{
    const TIniFile ini(fileName);
    std::vector<std::string> values;
    for (const TKey& key : Keys)
        values.push_back(ini.ReadString(key.Section, key.Name, Absent));
    return values;
}

auto SysOptionValues(const TSysOption& o)
{
    return std::tie(o.DoorlockPortNo, o.HandPortNo, o.UseNativeDoorlockDb, o.SaveDoorlockRecord, o.PolicePortNo,
                    o.MemberPortNo, o.ScanPortNo, o.Password, o.DelayMinutes, o.DelayMinutes2, o.WriteLog,
                    o.AutoReadDoorCard, o.PmsServer, o.PmsServerPort, o.DbConnection);
}

auto HandOptionValues(const TOption& o)
{
    return std::tie(o.DoorlockType, o.PortName, o.HotelId, o.LLock, o.CurrentCardNo, o.AutoReadHand);
}

// Loads, saves and loads both settings classes; returns the file after the first save.
std::string ExpectLoadSaveLoadFixed(const std::string& fileName)
{
    TSysOption sysOption(fileName);
    sysOption.Load();
    sysOption.Save();
    TOption handOption(fileName);
    handOption.Load();
    handOption.Save();
    const std::string saved = testsupport::ReadFile(fileName);

    TSysOption sysOptionAgain(fileName);
    sysOptionAgain.Load();
    TOption handOptionAgain(fileName);
    handOptionAgain.Load();
    fuzzsupport::Expect(SysOptionValues(sysOptionAgain) == SysOptionValues(sysOption),
                        "saved system settings load as they were saved");
    fuzzsupport::Expect(HandOptionValues(handOptionAgain) == HandOptionValues(handOption),
                        "saved hand settings load as they were saved");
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
    const std::size_t written = static_cast<uint8_t>(input.front()) % std::size(Keys);
    input.remove_prefix(1);
    const std::size_t valueEnd = std::min(input.find('\n'), input.size());
    const std::string value(input.substr(0, valueEnd));
    testsupport::WriteFile(fileName, std::string(input.substr(std::min(valueEnd + 1, input.size()))));

    const std::vector<std::string> before = ReadAllKeys(fileName);
    TIniFile ini(fileName);
    try {
        ini.WriteString(Keys[written].Section, Keys[written].Name, value);
    } catch (const std::invalid_argument&) {
        return -1;  // a value with a line break or zero byte cannot be stored and is refused
    }
    ini.UpdateFile();
    const std::vector<std::string> after = ReadAllKeys(fileName);
    for (std::size_t i = 0; i < std::size(Keys); ++i) {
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
