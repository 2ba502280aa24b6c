#pragma once
#include <sys/types.h>

#include <ctime>
#include <mutex>
#include <string>

class TSysOption;

// The day-stamped log file: one "yyyy-mm-dd hh:nn:ss text\r\n" entry per AddLine. The log holds text, never
// terminal commands: every line break of the text (CR LF, CR or LF) is followed by a tab, so only an
// entry's first line carries a stamp, and every other control character is written as a visible escape
// (see AppendVisibleText; TAB stays as it is).
class TLogFile {
public:
    // Reads sysOption.WriteLog on every AddLine; sysOption must outlive this object.
    TLogFile(std::string fileName, const TSysOption& sysOption);
    ~TLogFile();
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;
    // Appends one entry whole; never throws for I/O errors (the entry is then lost, no part of it
    // stays in the file); thread-safe. The file is kept open between entries, but each entry is looked
    // up by name first: a file removed or renamed meanwhile is created anew, and a symbolic link in its
    // place is never followed (its entries are lost). A new file gets 0666 less the process umask.
    void AddLine(const std::string& text);
    const std::string& FileName() const;
    // Why entries will not reach FileName (a symbolic link stands in its place), or "" when nothing stops them.
    std::string PlaceProblem() const;
    // dataDir + "yyyymmdd.LOG" for today's local date.
    static std::string DayFileName(const std::string& dataDir);

private:
    // Under FLock: a descriptor of the file now named FFileName, opened or reopened as needed; false when
    // it cannot be opened.
    bool OpenFileInPlace();
    void CloseFile();
    // Under FLock: the "yyyy-mm-dd hh:nn:ss " of now, formatted once per second.
    const char* TimeStamp();

    const std::string FFileName;
    const TSysOption& FSysOption;
    std::mutex FLock;
    int FDescriptor = -1;
    dev_t FDevice = 0;
    ino_t FInode = 0;
    std::time_t FStampSecond = -1;
    char FStamp[80] = {};
};

// Process-wide; set by the entry (and by tests).
extern TLogFile* LogFile;

// Appends one entry to LogFile; nothing when no log file is set.
void AddLogEntry(const std::string& text);
