#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/OwnFileUnit.h"
#include "hand/HandOperationUnit.h"

// The register's operation column of a repeat's row.
inline constexpr char RepeatOperationName[] = "repeat";

// The longest key remembered; a longer one is carried out every time, so that the answers kept (each echoing
// its key at most once more) stay a few hundred bytes each.
inline constexpr size_t MaxRepeatKeyBytes = 64;

// Where a request came from. Request ids are matched within their channel: each channel's answer has bytes of
// its own.
enum class TRepeatChannel { Pms, Http };

// An answer as its channel sent it.
struct TSentAnswer {
    // The HTTP status; 0 on the PMS port.
    int32_t Status = 0;
    std::string Bytes;
};

// An operation carried out and answered: the outcome (for a repeat's register row) and the bytes sent.
struct TAnsweredOperation {
    THandOutcome Outcome;
    TSentAnswer Answer;
};

// Runs the operation for request (whose RequesterGone may be composed) and answers it; nullopt when nothing
// was answered, so there is nothing to remember.
using TAnswerProducer = std::function<std::optional<TAnsweredOperation>(const THandRequest& request)>;

enum class TRepeatVerdict {
    // Carried out now: Answer is what the producer sent (empty when it sent nothing).
    First,
    // A repeat: Answer is the first answer as it was sent, and the reader was not touched.
    Repeat,
    // The key was used for another operation: refused, the reader not touched.
    Reused,
};

struct TRepeatResult {
    TRepeatVerdict Verdict = TRepeatVerdict::First;
    TSentAnswer Answer;
};

// The repeat layer in front of the hand operation ([Server] RepeatWindowSeconds): an answered request whose
// key comes again within the window, for the same operation, gets the first answer instead of a second
// operation; one that comes while the first is carried out waits for it. Answers are appended to a file in the
// data directory (one write each) and read back at start, so they outlive a restart of this instance; at most
// MaxAnswers are kept, the oldest going first. A file holding MaxAnswers lines becomes the older file (".old")
// and a new one is begun, so the newest MaxAnswers answers are always in the two and no request rewrites them.
// Thread-safe.
class THandRepeat {
public:
    using TClock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr size_t DefaultMaxAnswers = 10000;

    // Reads back the answers of fileName (and its older file) still within the window and writes the file anew
    // with them alone.
    THandRepeat(std::string fileName, std::chrono::milliseconds window, size_t maxAnswers = DefaultMaxAnswers,
                TClock clock = std::chrono::system_clock::now);
    THandRepeat(const THandRepeat&) = delete;
    THandRepeat& operator=(const THandRepeat&) = delete;

    // "HandRepeat.journal" in dataDir (which ends with '/').
    static std::string FileFor(const std::string& dataDir);

    // Answers request under key ("" and keys over MaxRepeatKeyBytes are never remembered): carried out through
    // produce, repeated, or refused.
    // A repeat is logged and recorded in the register as a row of its own ("repeat").
    TRepeatResult Answer(TRepeatChannel channel, const std::string& key, const THandRequest& request,
                         const TAnswerProducer& produce);

    // Repeats answered since start.
    uint64_t Repeats() const;
    // Answers dropped within the window because MaxAnswers were kept.
    uint64_t Dropped() const;
    // Answers kept now.
    size_t Kept() const;
    // Repeats waiting now for a first that is still carried out.
    size_t Waiting() const;

private:
    struct TEntry;
    // The channel's word and the key.
    using TKey = std::string;

    void ReadFile(const std::string& fileName);
    void Forget(std::chrono::system_clock::time_point now);
    // Keeps key as the newest answer, forgetting the oldest beyond MaxAnswers.
    void Remember(const TKey& key);
    void WriteFile();
    // Under FFileLock, never FLock: a slow disk holds up no other request's answer.
    void Append(const std::string& line);
    TRepeatResult Repeated(const std::string& key, const THandRequest& request, const TEntry& entry);

    const std::string FFileName;
    const std::chrono::milliseconds FWindow;
    const size_t FMaxAnswers;
    const TClock FClock;
    mutable std::mutex FLock;
    std::condition_variable FAnswered;
    std::unordered_map<TKey, std::shared_ptr<TEntry>> FEntries;
    // The answered keys, oldest answer first.
    std::deque<TKey> FOrder;
    std::mutex FFileLock;
    size_t FFileLines = 0;
    // Something else than a regular file of this user stands at FFileName: answers are kept in memory only.
    bool FFileRefused = false;
    TFile FFile;
    size_t FWaiting = 0;
    uint64_t FRepeats = 0;
    uint64_t FDropped = 0;
};

// Process-wide; set by the entry while [Server] RepeatWindowSeconds is on (and by tests); nullptr: off.
extern THandRepeat* HandRepeat;

// Through HandRepeat when it is set; else produce carries out every request anew.
TRepeatResult AnswerOnce(TRepeatChannel channel, const std::string& key, const THandRequest& request,
                         const TAnswerProducer& produce);
