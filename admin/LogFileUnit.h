#pragma once
#include <mutex>
#include <string>

class TSysOption;

// The day-stamped log file: one "yyyy-mm-dd hh:nn:ss text\r\n" entry per AddLine; every line break
// of the text (CR LF, CR or LF) is followed by a tab, so only an entry's first line carries a stamp.
class TLogFile {
public:
    // Reads sysOption.WriteLog on every AddLine; sysOption must outlive this object.
    TLogFile(std::string fileName, const TSysOption& sysOption);
    // Appends one entry whole; never throws for I/O errors (the entry is then lost, no part of it
    // stays in the file); thread-safe.
    void AddLine(const std::string& text);
    const std::string& FileName() const;
    // dataDir + "yyyymmdd.LOG" for today's local date.
    static std::string DayFileName(const std::string& dataDir);

private:
    const std::string FFileName;
    const TSysOption& FSysOption;
    std::mutex FLock;
};

// Process-wide; set by the entry (and by tests).
extern TLogFile* LogFile;

// Appends one entry to LogFile; nothing when no log file is set.
void AddLogEntry(const std::string& text);
