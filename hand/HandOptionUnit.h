#pragma once
#include <cstdint>
#include <string>

class TIniFile;
template <class TObject>
class TOptionTable;

// The [HandOption] settings of Option.ini.
class TOption {
public:
    // Every key with its default; touches no file.
    explicit TOption(std::string iniFileName);
    // The keys, their members and their defaults, in the order of the file.
    static const TOptionTable<TOption>& Table();
    // Missing/unreadable file or key -> defaults.
    void Load();
    // The same from a file already read; its Warnings() then tell which values fell back to defaults.
    void Load(const TIniFile& ini);
    // Writes every key atomically; throws std::runtime_error naming the file on failure.
    void Save();

    std::string IniFileName;
    // The keys' values; their defaults are in Table() alone, which the constructor applies.
    std::string DoorlockType;
    std::string PortName;
    std::string HotelId;
    bool LLock;
    int64_t CurrentCardNo;  // stored as a 32-bit integer: read sign-extended, low 32 bits written
    bool AutoReadHand;
};

// Process-wide; set by the entry (and by tests).
extern TOption* Option;
