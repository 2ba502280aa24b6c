#include "admin/LogFileUnit.h"

#include <utility>

TLogFile* LogFile = nullptr;

TLogFile::TLogFile(std::string fileName, const TSysOption& sysOption)
    : FFileName(std::move(fileName)), FSysOption(sysOption) {}

void TLogFile::AddLine(const std::string&) {}

const std::string& TLogFile::FileName() const { return FFileName; }

std::string TLogFile::DayFileName(const std::string& dataDir) { return dataDir; }
