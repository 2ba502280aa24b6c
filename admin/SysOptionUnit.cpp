#include "admin/SysOptionUnit.h"

#include "admin/IniFileUnit.h"
#include "admin/OptionTableUnit.h"
#include "admin/PasswordHashUnit.h"
#include "common/DefaultHandPortUnit.h"
#include "common/TextTrimUnit.h"

#include <string_view>
#include <utility>

// KX720_INITIAL_ADMIN_PASSWORD_HASH: the build setting's password, hashed when the program was built.
#include "InitialPasswordHash.h"

TSysOption* SysOption = nullptr;

namespace {

constexpr char SysSection[] = "SysOption";
constexpr char DoorlockSection[] = "DoorlockOption";
// The door-card time shifts go up to a day.
constexpr int32_t MinutesPerDay = 24 * 60;

}  // namespace

std::string TrimTypedPassword(std::string_view text)
{
    return std::string(TrimSpacesAndControls(text));
}

const TOptionTable<TSysOption>& TSysOption::Table()
{
    static const TOptionTable<TSysOption> table = {
        // Read as written; Load hashes a plain-text password.
        {SysSection, "Password", &TSysOption::Password, KX720_INITIAL_ADMIN_PASSWORD_HASH},
        {SysSection, "DoorlockPortNo", &TSysOption::DoorlockPortNo, 8886, PortRange},
        {SysSection, "HandPortNo", &TSysOption::HandPortNo, DefaultHandPort, PortRange},
        {SysSection, "PolicePortNo", &TSysOption::PolicePortNo, 8885, PortRange},
        {SysSection, "MemberPortNo", &TSysOption::MemberPortNo, 8883, PortRange},
        {SysSection, "ScanPortNo", &TSysOption::ScanPortNo, 8881, PortRange},
        {SysSection, "WriteLog", &TSysOption::WriteLog, true},
        // [DoorlockOption] stays in this object rather than in doorlock/: the object holds both sections,
        // and a password save writes both, as the dialogs have always saved them.
        {DoorlockSection, "DelayMinutes", &TSysOption::DelayMinutes, 0, {0, MinutesPerDay}},
        {DoorlockSection, "DelayMinutes2", &TSysOption::DelayMinutes2, 0, {0, MinutesPerDay}},
        {DoorlockSection, "UseNativeDoorlockDb", &TSysOption::UseNativeDoorlockDb, false},
        {DoorlockSection, "SaveDoorlockRecord", &TSysOption::SaveDoorlockRecord, false},
        {DoorlockSection, "AutoReadDoorCard", &TSysOption::AutoReadDoorCard, false},
        {DoorlockSection, "PmsServer", &TSysOption::PmsServer, "127.0.0.1"},
        {DoorlockSection, "PmsServerPort", &TSysOption::PmsServerPort, 9873, PortRange},
        {DoorlockSection, "DbConnection", &TSysOption::DbConnection, ""},
    };
    return table;
}

TSysOption::TSysOption(std::string iniFileName)
    : TOptionsObject(std::move(iniFileName))
{
    SetDefaults();
}

void TSysOption::Load(const TIniFile& ini)
{
    TOptionsObject::Load(ini);
    // Files of earlier installations hold the password in plain text; memory never does.
    const bool plain = !TPasswordHash::IsHashed(Password);
    FInitialPasswordInForce = Password == KX720_INITIAL_ADMIN_PASSWORD_HASH ||
                              (plain && TPasswordHash::Verify(Password, KX720_INITIAL_ADMIN_PASSWORD_HASH));
    if (plain)
        Password = TPasswordHash::Hash(Password);
}

bool TSysOption::CheckPassword(const std::string& plain) const
{
    return TPasswordHash::Verify(TrimTypedPassword(plain), Password);
}

void TSysOption::SetPassword(const std::string& plain)
{
    Password = TPasswordHash::Hash(TrimTypedPassword(plain));
    FInitialPasswordInForce = false;
}

bool TSysOption::InitialPasswordInForce() const
{
    return FInitialPasswordInForce;
}

std::string OptionFileName(const std::string& dataDir)
{
    return dataDir + OptionFileLeafName;
}
