#include "admin/SysOptionUnit.h"

#include <utility>

TSysOption* SysOption = nullptr;

TSysOption::TSysOption(std::string iniFileName) : IniFileName(std::move(iniFileName)) {}

void TSysOption::Load() {}

void TSysOption::Save() {}

bool TSysOption::CheckPassword(const std::string&) const { return false; }

void TSysOption::SetPassword(const std::string&) {}
