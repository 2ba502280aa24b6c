#pragma once
#include <cstdint>
#include <string>

class TIniFile;
#include <string_view>

// A typed password (UTF-8) loses blanks and control characters (up to ' ') at both ends before any use.
std::string TrimTypedPassword(std::string_view text);

// The [SysOption] and [DoorlockOption] settings of Option.ini.
class TSysOption {
public:
    explicit TSysOption(std::string iniFileName);  // touches no file
    // Missing/unreadable file or key -> defaults; a plain-text Password is hashed at once.
    void Load();
    // The same from a file already read; its Warnings() then tell which values fell back to defaults.
    void Load(const TIniFile& ini);
    // Writes every key atomically; throws std::runtime_error naming the file on failure.
    void Save();
    // Checks the typed text, trimmed by TrimTypedPassword, against Password.
    bool CheckPassword(const std::string& plain) const;
    // Stores the hash of the text trimmed by TrimTypedPassword; the caller then Save()s.
    void SetPassword(const std::string& plain);
    // True while the administrator password is the build's initial one: Option.ini has no Password, or
    // holds the initial password (in plain text or as the build's own hash), and no SetPassword since.
    bool InitialPasswordInForce() const;

    int32_t DoorlockPortNo = 8886;
    int32_t HandPortNo = 8886;
    bool UseNativeDoorlockDb = false;
    bool SaveDoorlockRecord = false;
    int32_t PolicePortNo = 8885;
    int32_t MemberPortNo = 8883;
    int32_t ScanPortNo = 8881;
    std::string IniFileName;
    std::string Password;  // always the "$argon2id$..." text, never the password itself
    int32_t DelayMinutes = 0;
    int32_t DelayMinutes2 = 0;
    bool WriteLog = true;
    bool AutoReadDoorCard = false;
    std::string PmsServer = "127.0.0.1";
    int32_t PmsServerPort = 9873;
    // [DoorlockOption] DbConnection; empty = SQLite file Client.db in the data directory.
    std::string DbConnection;

private:
    bool FInitialPasswordInForce = true;
};

// Process-wide; set by the entry (and by tests).
extern TSysOption* SysOption;
