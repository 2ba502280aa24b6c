#include "hand/HandOptionUnit.h"

#include <utility>

TOption* Option = nullptr;

TOption::TOption(std::string iniFileName) : IniFileName(std::move(iniFileName)) {}

void TOption::Load() {}

void TOption::Save() {}
