#pragma once
#include <cstdint>
#include <string>

#include <string_view>

#include "admin/OptionsObjectUnit.h"

// A typed password (UTF-8) loses blanks and control characters (up to ' ') at both ends before any use.
std::string TrimTypedPassword(std::string_view text);

// The options file's name in a data directory.
inline constexpr char OptionFileLeafName[] = "Option.ini";
// Option.ini of the data directory dataDir (ending with '/').
std::string OptionFileName(const std::string& dataDir);

// The [SysOption] and [DoorlockOption] settings of Option.ini.
class TSysOption : public TOptionsObject<TSysOption> {
public:
    // Every key with its default; touches no file.
    explicit TSysOption(std::string iniFileName);
    // The keys, their members and their defaults, in the order of the file.
    static const TOptionTable<TSysOption>& Table();
    using TOptionsObject::Load;
    // As TOptionsObject's, and a plain-text Password is hashed at once.
    void Load(const TIniFile& ini);
    // Checks the typed text, trimmed by TrimTypedPassword, against Password.
    bool CheckPassword(const std::string& plain) const;
    // Stores the hash of the text trimmed by TrimTypedPassword; the caller then Save()s.
    void SetPassword(const std::string& plain);
    // True while the administrator password is the build's initial one: Option.ini has no Password, or
    // holds the initial password (in plain text or as the build's own hash), and no SetPassword since.
    bool InitialPasswordInForce() const;

    // The keys' values; their defaults are in Table() alone, which the constructor applies.
    int32_t DoorlockPortNo;
    int32_t HandPortNo;
    bool UseNativeDoorlockDb;
    bool SaveDoorlockRecord;
    int32_t PolicePortNo;
    int32_t MemberPortNo;
    int32_t ScanPortNo;
    std::string Password;  // always the "$argon2id$..." text, never the password itself
    int32_t DelayMinutes;
    int32_t DelayMinutes2;
    bool WriteLog;
    bool AutoReadDoorCard;
    std::string PmsServer;
    int32_t PmsServerPort;
    // [DoorlockOption] DbConnection; empty = SQLite file Client.db in the data directory.
    std::string DbConnection;

private:
    bool FInitialPasswordInForce = true;
};

// Process-wide; set by the entry (and by tests).
extern TSysOption* SysOption;
