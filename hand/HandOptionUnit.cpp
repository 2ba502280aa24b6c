#include "hand/HandOptionUnit.h"

#include "admin/IniFileUnit.h"

#include <utility>

TOption* Option = nullptr;

namespace {

constexpr char HandSection[] = "HandOption";

}  // namespace

TOption::TOption(std::string iniFileName)
    : IniFileName(std::move(iniFileName))
{
}

void TOption::Load()
{
    Load(TIniFile(IniFileName));
}

void TOption::Load(const TIniFile& ini)
{
    const TOption defaults(IniFileName);
    DoorlockType = ini.ReadString(HandSection, "DoorlockType", defaults.DoorlockType);
    PortName = ini.ReadString(HandSection, "PortName", defaults.PortName);
    HotelId = ini.ReadString(HandSection, "HotelId", defaults.HotelId);
    CurrentCardNo = ini.ReadInteger(HandSection, "CurrentCardNo", static_cast<int32_t>(defaults.CurrentCardNo));
    LLock = ini.ReadBool(HandSection, "LLock", defaults.LLock);
    AutoReadHand = ini.ReadBool(HandSection, "AutoReadHand", defaults.AutoReadHand);
}

void TOption::Save()
{
    TIniFile ini(IniFileName);
    ini.WriteString(HandSection, "DoorlockType", DoorlockType);
    ini.WriteString(HandSection, "PortName", PortName);
    ini.WriteString(HandSection, "HotelId", HotelId);
    ini.WriteInteger(HandSection, "CurrentCardNo", static_cast<int32_t>(static_cast<uint32_t>(CurrentCardNo)));
    ini.WriteBool(HandSection, "LLock", LLock);
    ini.WriteBool(HandSection, "AutoReadHand", AutoReadHand);
    ini.UpdateFile();
}
