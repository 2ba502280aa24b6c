#include "admin/SysOptionUnit.h"

#include "admin/IniFileUnit.h"
#include "admin/PasswordHashUnit.h"
#include "common/TextTrimUnit.h"

#include <string_view>
#include <utility>

// KX720_INITIAL_ADMIN_PASSWORD_HASH: the build setting's password, hashed when the program was built.
#include "InitialPasswordHash.h"

TSysOption* SysOption = nullptr;

namespace {

constexpr char SysSection[] = "SysOption";
constexpr char DoorlockSection[] = "DoorlockOption";

}  // namespace

std::string TrimTypedPassword(std::string_view text)
{
    return std::string(TrimSpacesAndControls(text));
}

TSysOption::TSysOption(std::string iniFileName)
    : IniFileName(std::move(iniFileName))
{
}

void TSysOption::Load()
{
    Load(TIniFile(IniFileName));
}

void TSysOption::Load(const TIniFile& ini)
{
    const TSysOption defaults(IniFileName);
    const std::string password = ini.ReadString(SysSection, "Password", KX720_INITIAL_ADMIN_PASSWORD_HASH);
    DoorlockPortNo = ini.ReadInteger(SysSection, "DoorlockPortNo", defaults.DoorlockPortNo);
    HandPortNo = ini.ReadInteger(SysSection, "HandPortNo", defaults.HandPortNo);
    PolicePortNo = ini.ReadInteger(SysSection, "PolicePortNo", defaults.PolicePortNo);
    MemberPortNo = ini.ReadInteger(SysSection, "MemberPortNo", defaults.MemberPortNo);
    ScanPortNo = ini.ReadInteger(SysSection, "ScanPortNo", defaults.ScanPortNo);
    WriteLog = ini.ReadBool(SysSection, "WriteLog", defaults.WriteLog);
    DelayMinutes = ini.ReadInteger(DoorlockSection, "DelayMinutes", defaults.DelayMinutes);
    DelayMinutes2 = ini.ReadInteger(DoorlockSection, "DelayMinutes2", defaults.DelayMinutes2);
    UseNativeDoorlockDb = ini.ReadBool(DoorlockSection, "UseNativeDoorlockDb", defaults.UseNativeDoorlockDb);
    SaveDoorlockRecord = ini.ReadBool(DoorlockSection, "SaveDoorlockRecord", defaults.SaveDoorlockRecord);
    AutoReadDoorCard = ini.ReadBool(DoorlockSection, "AutoReadDoorCard", defaults.AutoReadDoorCard);
    PmsServer = ini.ReadString(DoorlockSection, "PmsServer", defaults.PmsServer);
    PmsServerPort = ini.ReadInteger(DoorlockSection, "PmsServerPort", defaults.PmsServerPort);
    DbConnection = ini.ReadString(DoorlockSection, "DbConnection", defaults.DbConnection);
    // Files of earlier installations hold the password in plain text; memory never does.
    const bool plain = !TPasswordHash::IsHashed(password);
    FInitialPasswordInForce = password == KX720_INITIAL_ADMIN_PASSWORD_HASH ||
                              (plain && TPasswordHash::Verify(password, KX720_INITIAL_ADMIN_PASSWORD_HASH));
    Password = plain ? TPasswordHash::Hash(password) : password;
}

void TSysOption::Save()
{
    TIniFile ini(IniFileName);
    ini.WriteString(SysSection, "Password", Password);
    ini.WriteInteger(SysSection, "DoorlockPortNo", DoorlockPortNo);
    ini.WriteInteger(SysSection, "HandPortNo", HandPortNo);
    ini.WriteInteger(SysSection, "PolicePortNo", PolicePortNo);
    ini.WriteInteger(SysSection, "MemberPortNo", MemberPortNo);
    ini.WriteInteger(SysSection, "ScanPortNo", ScanPortNo);
    ini.WriteBool(SysSection, "WriteLog", WriteLog);
    ini.WriteInteger(DoorlockSection, "DelayMinutes", DelayMinutes);
    ini.WriteInteger(DoorlockSection, "DelayMinutes2", DelayMinutes2);
    ini.WriteBool(DoorlockSection, "UseNativeDoorlockDb", UseNativeDoorlockDb);
    ini.WriteBool(DoorlockSection, "SaveDoorlockRecord", SaveDoorlockRecord);
    ini.WriteBool(DoorlockSection, "AutoReadDoorCard", AutoReadDoorCard);
    ini.WriteString(DoorlockSection, "PmsServer", PmsServer);
    ini.WriteInteger(DoorlockSection, "PmsServerPort", PmsServerPort);
    ini.WriteString(DoorlockSection, "DbConnection", DbConnection);
    ini.UpdateFile();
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
