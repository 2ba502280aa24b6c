#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/OwnFileUnit.h"

class TSysOption;

// The day logs' names: "yyyymmdd.LOG", the local date yyyymmdd.
inline constexpr char DayLogSuffix[] = ".LOG";
std::string DayLogName(int yyyymmdd);
// The date yyyymmdd a day log's name carries; nothing for any other name.
std::optional<int> DayOfLogName(const std::string& name);

// The day-stamped log file: one "yyyy-mm-dd hh:nn:ss text\r\n" entry per AddLine. The log holds text, never
// terminal commands: every line break of the text (CR LF, CR or LF) is followed by a tab, so only an
// entry's first line carries a stamp, and every other control character is written as a visible escape
// (see AppendVisibleText; TAB stays as it is).
//
// A day's file has a ceiling, so a flood of requests cannot fill the disk: the first entry that would take
// the file past it is replaced by one entry saying so; from then until the next day, entries with a body
// (requests and responses, AddBodyLine) are left out and only the program's own short entries are written,
// up to one eighth more than the ceiling, where one more entry says that the day's log ends. The entries of
// work that succeeded on the reader are still written past both (see TLogWorkScope).
class TLogFile {
public:
    // An entry held back past the ceiling by the work of a thread, stamped when it was added.
    struct THeldEntry {
        TLogFile* Log;
        std::string Entry;
        bool HasBody;
    };

    // The current time in seconds since 1970 (UTC); the system clock when not given (tests give their own).
    using TClock = std::function<int64_t()>;
    // Receives, once, why entries cannot reach the file (see PlaceProblem); called under the log's lock.
    using TWarningSink = std::function<void(const std::string& text)>;
    // Where the day files lie: each entry goes into DataDir's "yyyymmdd.LOG" of its own local date, so the log
    // moves to a new file at local midnight.
    struct TDayFiles {
        std::string DataDir;
    };

    // Writes every entry into the one file fileName, whatever the date (tools, tests, benchmarks); the ceiling
    // then counts the whole file. Reads sysOption.WriteLog on every AddLine; sysOption must outlive this object.
    // maxBytesPerDay 0: no ceiling.
    TLogFile(std::string fileName, const TSysOption& sysOption, uint64_t maxBytesPerDay = 0, TClock clock = {});
    TLogFile(const TDayFiles& days, const TSysOption& sysOption, uint64_t maxBytesPerDay = 0, TClock clock = {});
    ~TLogFile();
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;
    // Appends one entry whole; never throws for I/O errors (the entry is then lost, no part of it
    // stays in the file); thread-safe. The file is kept open between entries and looked up by name again
    // once a second and after a failed write: a file removed or renamed meanwhile is then created anew. Only a
    // regular file with one
    // name, owned by the running user, is written to; anything else in its place (a symbolic or hard link, a
    // FIFO, a device) is neither followed nor waited for, its entries are lost and the warning sink hears
    // why, once. A new file gets 0666 less the process umask.
    void AddLine(const std::string& text);
    // Appends head followed by body, the body's logged form cut after bodyLimit bytes and followed by a
    // marker giving the body's length in bytes; left out altogether once the day's ceiling is reached.
    void AddBodyLine(std::string_view head, std::string_view body, std::size_t bodyLimit = std::string::npos);
    // The file the next entry goes to: the fixed file, or the day file of now.
    std::string FileName() const;
    // The bytes in today's file as of this log's last entry (0 before its first entry of the day).
    uint64_t BytesToday() const;
    // Why entries will not reach FileName (a link, a FIFO or another non-regular file, or another owner in its
    // place), or "" when nothing stops them. A problem returned here is not warned again by AddLine.
    std::string PlaceProblem();
    void SetWarningSink(TWarningSink sink);
    // dataDir + "yyyymmdd.LOG" for today's local date.
    static std::string DayFileName(const std::string& dataDir);

private:
    friend class TLogWorkScope;

    // Under FLock: stamps entry (which begins with room for the stamp) with now and writes it, holds it for
    // the thread's work, or leaves it out as the ceiling says.
    void Write(std::string& entry, bool hasBody);
    // Writes an entry the work held back: whole when the work was kept, else as the ceiling says.
    void WriteHeld(THeldEntry& held, bool kept);
    // Under FLock: whether an entry of this size is beyond the ceiling; tells so once a day.
    bool PastCeiling(size_t entryBytes);
    // Under FLock, past the ceiling: whether the entry is still written (a short entry within the eighth more).
    bool AllowedPastCeiling(size_t entryBytes, bool hasBody);
    // Under FLock: takes entry for the calling thread's work; false outside a TLogWorkScope.
    bool HoldForCurrentWork(std::string& entry, bool hasBody);
    // Under FLock, after TimeStamp: a descriptor of the file of the stamp's day, opened or reopened as needed;
    // false when it cannot be opened or is refused.
    bool OpenFileInPlace();
    void CloseFile();
    // Under FLock: appends one stamped entry of the log's own.
    void WriteNotice(const std::string& text);
    void AppendToFile(std::string_view bytes);
    // Under FLock: tells the sink, unless this problem was told last.
    void Warn(const std::string& problem);
    // Under FLock: the "yyyy-mm-dd hh:nn:ss " of now, formatted once per second (FStampDay its date).
    const char* TimeStamp(int64_t now);
    // The file of the local date yyyymmdd.
    std::string NameFor(int day) const;

    const std::string FFixedName;  // empty for day files
    const std::string FDataDir;
    const TSysOption& FSysOption;
    const uint64_t FMaxBytes;
    const TClock FClock;
    mutable std::mutex FLock;
    TWarningSink FWarningSink;
    std::string FWarned;  // the problem last told to the sink, "" after a good open
    std::string FOpenName;
    TFile FFile;
    TFileIdentity FIdentity;
    std::atomic<uint64_t> FBytes{0};
    std::atomic<int> FDay{0};  // yyyymmdd of the last entry's local date
    bool FBodiesLeftOut = false;
    bool FEnded = false;
    int64_t FStampSecond = -1;
    int FStampDay = 0;            // yyyymmdd of FStamp
    int64_t FCheckedSecond = -1;  // when the file was last looked up by name
    bool FCheckDue = false;       // a write failed since
    char FStamp[80] = {};
};

// Process-wide; set by the entry (and by tests).
extern TLogFile* LogFile;

// One request or operation on the calling thread. Past the day's ceiling its entries are held back until it
// ends; then they are written whole when KeepLogOfCurrentWork was called meanwhile, else as the ceiling says
// (bodies left out, short entries within the eighth more). Scopes nest: the outermost one decides.
class TLogWorkScope {
public:
    TLogWorkScope();
    ~TLogWorkScope();
    TLogWorkScope(const TLogWorkScope&) = delete;
    TLogWorkScope& operator=(const TLogWorkScope&) = delete;
};

// Marks the calling thread's work as real work: an operation that reached the reader and succeeded.
void KeepLogOfCurrentWork();

// Appends one entry to LogFile; nothing when no log file is set.
void AddLogEntry(const std::string& text);
// LogFile->AddBodyLine; nothing when no log file is set.
void AddLogEntryWithBody(std::string_view head, std::string_view body, std::size_t bodyLimit = std::string::npos);

// The ceiling of a day's log in bytes for LogMaxMegabytesPerDay (megabytes of 1 048 576 bytes); 0 for none.
uint64_t DayLogCeilingBytes(int32_t maxMegabytesPerDay);

// How full today's day log in dataDir is, one line for an installer; Reached when the ceiling is.
struct TDayLogFill {
    std::string Text;
    bool Reached = false;
};
TDayLogFill DayLogFill(const std::string& dataDir, int32_t maxMegabytesPerDay);
