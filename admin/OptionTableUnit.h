#pragma once
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

class TIniFile;

// What a text check says about a value read from the file: the warning's words after
// "[Section] Key=value (line N) " (empty: the value is usable), and whether the default replaces it.
struct TTextVerdict {
    std::string Warning;
    bool UseDefault = false;
};
using TTextCheck = TTextVerdict (*)(const std::string& value);

// The values an integer key takes, both ends included; a value outside is warned and the default used.
struct TIntegerRange {
    int32_t Minimum;
    int32_t Maximum;
};
// A TCP port to listen on or connect to; 0 (a port the system picks) is left out, as a client must know it.
inline constexpr TIntegerRange PortRange{1, 65535};
// Every value a 32-bit key can hold.
inline constexpr TIntegerRange WholeIntegerRange{INT32_MIN, INT32_MAX};

// One Option.ini key with its default, whatever object holds its value. Values are read and written by
// the file's rules (TIniFile); a value that reads but cannot be used is warned about and, as the row
// says, replaced by the default.
struct TOptionKey {
    enum class TType { Integer, Boolean, String };

    const char* Section;
    const char* Key;
    TType Type;
    int32_t NumberDefault;    // Integer; Boolean as 0 or 1
    const char* TextDefault;  // String
    TIntegerRange Range;      // Integer: the values used
    TTextCheck Check;         // String: nullptr takes every text

    // The words of the documentation: "integer", "boolean", "string".
    const char* TypeName() const;
    // As a save writes it: integers in decimal, booleans 0 or 1, strings as they are.
    std::string DefaultText() const;

    void SetDefault(int32_t& value) const;
    void SetDefault(int64_t& value) const;
    void SetDefault(bool& value) const;
    void SetDefault(std::string& value) const;
    void Read(const TIniFile& ini, int32_t& value) const;
    // A 64-bit member stored as a 32-bit integer: read sign-extended.
    void Read(const TIniFile& ini, int64_t& value) const;
    void Read(const TIniFile& ini, bool& value) const;
    void Read(const TIniFile& ini, std::string& value) const;
    void Write(TIniFile& ini, int32_t value) const;
    // Only the low 32 bits are stored.
    void Write(TIniFile& ini, int64_t value) const;
    void Write(TIniFile& ini, bool value) const;
    void Write(TIniFile& ini, const std::string& value) const;
};

// A key and the member of TObject that holds its value; the member's type gives the key's type, and the
// default must be of that type. A 32-bit integer key gives the range of the values it uses.
template <class TObject>
struct TOptionRow : TOptionKey {
    using TMember = std::variant<int32_t TObject::*, int64_t TObject::*, bool TObject::*, std::string TObject::*>;

    TOptionRow(const char* section, const char* key, int32_t TObject::*member, int32_t defaultValue,
               TIntegerRange range)
        : TOptionKey{section, key, TType::Integer, defaultValue, "", range, nullptr}
        , Member(member)
    {
    }
    // Stored as 32 bits, so every 32-bit value is used.
    TOptionRow(const char* section, const char* key, int64_t TObject::*member, int32_t defaultValue)
        : TOptionKey{section, key, TType::Integer, defaultValue, "", WholeIntegerRange, nullptr}
        , Member(member)
    {
    }
    TOptionRow(const char* section, const char* key, bool TObject::*member, bool defaultValue)
        : TOptionKey{section, key, TType::Boolean, defaultValue ? 1 : 0, "", WholeIntegerRange, nullptr}
        , Member(member)
    {
    }
    TOptionRow(const char* section, const char* key, std::string TObject::*member, const char* defaultValue,
               TTextCheck check = nullptr)
        : TOptionKey{section, key, TType::String, 0, defaultValue, WholeIntegerRange, check}
        , Member(member)
    {
    }

    TMember Member;
};

// A section and key of an option table.
struct TKnownOptionKey {
    std::string Section;
    std::string Key;
};
// Every key of every option table made so far: each table announces its rows when it is made, so once the
// options are loaded this holds all the keys the program reads, whichever object reads them.
std::vector<TKnownOptionKey> KnownOptionKeys();
void AnnounceOptionKey(const TOptionKey& key);

// The keys of one options object, in the order they are read, written and documented. Each key, its
// member and its default are written once, in the object's table; these loops are the only code that
// reads or writes them.
template <class TObject>
class TOptionTable {
public:
    TOptionTable(std::initializer_list<TOptionRow<TObject>> rows)
        : FRows(rows)
    {
        for (const TOptionRow<TObject>& row : FRows)
            AnnounceOptionKey(row);
    }

    const std::vector<TOptionRow<TObject>>& Rows() const { return FRows; }

    void SetDefaults(TObject& object) const
    {
        for (const TOptionRow<TObject>& row : FRows)
            std::visit([&](auto member) { row.SetDefault(object.*member); }, row.Member);
    }
    // Missing or unreadable keys take their defaults; ini's Warnings() tell which values were not used.
    void Load(TObject& object, const TIniFile& ini) const
    {
        for (const TOptionRow<TObject>& row : FRows)
            std::visit([&](auto member) { row.Read(ini, object.*member); }, row.Member);
    }
    // Writes every key into ini's text; the caller stores the file.
    void Save(const TObject& object, TIniFile& ini) const
    {
        for (const TOptionRow<TObject>& row : FRows)
            std::visit([&](auto member) { row.Write(ini, object.*member); }, row.Member);
    }
    bool Equal(const TObject& left, const TObject& right) const
    {
        for (const TOptionRow<TObject>& row : FRows)
            if (!std::visit([&](auto member) { return left.*member == right.*member; }, row.Member))
                return false;
        return true;
    }

private:
    std::vector<TOptionRow<TObject>> FRows;
};
