#pragma once
#include <cstdint>
#include <string>

class TIniFile;

// The [HandOption] settings of Option.ini.
class TOption {
public:
    explicit TOption(std::string iniFileName);  // touches no file
    // Missing/unreadable file or key -> defaults.
    void Load();
    // The same from a file already read; its Warnings() then tell which values fell back to defaults.
    void Load(const TIniFile& ini);
    // Writes every key atomically; throws std::runtime_error naming the file on failure.
    void Save();

    std::string DoorlockType = "IC";
    std::string IniFileName;
    std::string PortName = "COM1";
    std::string HotelId = "00000000";
    bool LLock = false;
    int64_t CurrentCardNo = 1;  // stored as a 32-bit integer: read sign-extended, low 32 bits written
    bool AutoReadHand = false;
};

// Process-wide; set by the entry (and by tests).
extern TOption* Option;
