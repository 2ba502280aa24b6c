#include "admin/OptionTableUnit.h"

#include <algorithm>
#include <mutex>

#include "admin/IniFileUnit.h"
#include "common/AsciiCaseUnit.h"
#include "common/TranslationUnit.h"

namespace {

// The keys announced so far, under their lock; only ever added to, and a key announced again is kept once.
struct TKnownKeys {
    std::mutex Lock;
    std::vector<TKnownOptionKey> Keys;
};

TKnownKeys& Known()
{
    // Built on the first call, so a table made during static initialisation can announce its keys
    // whatever order the source files start in.
    static TKnownKeys known;
    return known;
}

}  // namespace

std::vector<TKnownOptionKey> KnownOptionKeys()
{
    std::lock_guard lock(Known().Lock);
    // The copy is made while the lock is held, so callers can walk it while other tables announce.
    return Known().Keys;
}

void AnnounceOptionKey(const TOptionKey& key)
{
    std::lock_guard lock(Known().Lock);
    std::vector<TKnownOptionKey>& keys = Known().Keys;
    const auto same = [&key](const TKnownOptionKey& known) {
        return EqualsIgnoringAsciiCase(known.Section, key.Section) && EqualsIgnoringAsciiCase(known.Key, key.Key);
    };
    if (std::none_of(keys.begin(), keys.end(), same))
        keys.push_back({key.Section, key.Key});
}

const char* TOptionKey::TypeName() const
{
    switch (Type) {
    case TType::Integer:
        return "integer";
    case TType::Boolean:
        return "boolean";
    case TType::String:
        break;
    }
    return "string";
}

std::string TOptionKey::DefaultText() const
{
    return Type == TType::String ? std::string(TextDefault) : std::to_string(NumberDefault);
}

void TOptionKey::SetDefault(int32_t& value) const
{
    value = NumberDefault;
}

void TOptionKey::SetDefault(int64_t& value) const
{
    value = NumberDefault;
}

void TOptionKey::SetDefault(bool& value) const
{
    value = NumberDefault != 0;
}

void TOptionKey::SetDefault(std::string& value) const
{
    value = TextDefault;
}

void TOptionKey::Read(const TIniFile& ini, int32_t& value) const
{
    value = ini.ReadInteger(Section, Key, NumberDefault);
    if (value >= Range.Minimum && value <= Range.Maximum)
        return;
    ini.WarnValue(Section, Key,
                  Format(Tr("is not between %1 and %2, so %3 is used"), Range.Minimum, Range.Maximum, NumberDefault));
    value = NumberDefault;
}

void TOptionKey::Read(const TIniFile& ini, int64_t& value) const
{
    int32_t stored = 0;
    // Going through the 32-bit overload applies the same minimum and warning here.
    Read(ini, stored);
    value = stored;
}

void TOptionKey::Read(const TIniFile& ini, bool& value) const
{
    value = ini.ReadBool(Section, Key, NumberDefault != 0);
}

void TOptionKey::Read(const TIniFile& ini, std::string& value) const
{
    value = ini.ReadString(Section, Key, TextDefault);
    if (!Check)
        return;
    const TTextVerdict verdict = Check(value);
    if (verdict.Warning.empty())
        return;
    ini.WarnValue(Section, Key, verdict.Warning);
    // Without UseDefault the warned text stays in value, and the caller decides what becomes of
    // it.
    if (verdict.UseDefault)
        value = TextDefault;
}

void TOptionKey::Write(TIniFile& ini, int32_t value) const
{
    ini.WriteInteger(Section, Key, value);
}

void TOptionKey::Write(TIniFile& ini, int64_t value) const
{
    // 4294967295 is stored as -1 and reads back as -1.
    Write(ini, static_cast<int32_t>(static_cast<uint32_t>(value)));
}

void TOptionKey::Write(TIniFile& ini, bool value) const
{
    ini.WriteBool(Section, Key, value);
}

void TOptionKey::Write(TIniFile& ini, const std::string& value) const
{
    ini.WriteString(Section, Key, value);
}
