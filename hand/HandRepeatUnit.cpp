#include "hand/HandRepeatUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "admin/LogFileUnit.h"
#include "common/FileReplaceUnit.h"
#include "common/LocalTimeUnit.h"
#include "common/TranslationUnit.h"
#include "hand/HandRegisterUnit.h"

THandRepeat* HandRepeat = nullptr;

namespace {

using TJson = nlohmann::json;
using TClockTime = std::chrono::system_clock::time_point;

// How often a repeat waiting for the first asks whether its own requester is still there.
constexpr std::chrono::milliseconds WaiterPoll{250};

const char* ChannelWord(TRepeatChannel channel)
{
    return channel == TRepeatChannel::Http ? "http" : "pms";
}

std::optional<THandOperationKind> OperationNamed(const std::string& name)
{
    for (const THandOperationKind kind :
         {THandOperationKind::Issue, THandOperationKind::Read, THandOperationKind::Erase})
        if (name == HandOperationName(kind))
            return kind;
    return std::nullopt;
}

int64_t Milliseconds(TClockTime moment)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
}

}  // namespace

struct THandRepeat::TEntry {
    THandOperationKind Operation = THandOperationKind::Read;
    bool Answered = false;
    // The first ended without an answer: whoever waits carries the request out anew.
    bool Abandoned = false;
    TSentAnswer Answer;
    bool Ok = false;
    std::string HandNo;
    std::string Reason;
    TClockTime AnsweredAt;
    // Repeats waiting for the first whose requester is not known to be gone.
    size_t WaitersPresent = 0;
};

namespace {

// One answered entry as a line of the file, without its line break.
template <typename TEntryType>
std::string EntryLine(TRepeatChannel channel, const std::string& key, const TEntryType& entry)
{
    const TJson line = {{"channel", ChannelWord(channel)},
                        {"key", key},
                        {"operation", HandOperationName(entry.Operation)},
                        {"answeredAt", Milliseconds(entry.AnsweredAt)},
                        {"status", entry.Answer.Status},
                        {"answer", entry.Answer.Bytes},
                        {"ok", entry.Ok},
                        {"handNo", entry.HandNo},
                        {"reason", entry.Reason}};
    return line.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

}  // namespace

THandRepeat::THandRepeat(std::string fileName, int32_t windowSeconds, size_t maxAnswers, TClock clock)
    : FFileName(std::move(fileName))
    , FWindow(windowSeconds)
    , FMaxAnswers(maxAnswers)
    , FClock(std::move(clock))
{
    std::ifstream file(FFileName, std::ios::binary);
    std::string text;
    // A line without its line break was cut by a full disk or a kill: it is no answer.
    while (std::getline(file, text) && !file.eof()) {
        const TJson line = TJson::parse(text, nullptr, false);
        if (!line.is_object())
            continue;
        auto entry = std::make_shared<TEntry>();
        const std::optional<THandOperationKind> operation = OperationNamed(line.value("operation", ""));
        const std::string channel = line.value("channel", "");
        const std::string key = line.value("key", "");
        if (!operation || key.empty() || (channel != "pms" && channel != "http"))
            continue;
        entry->Operation = *operation;
        entry->Answered = true;
        entry->AnsweredAt = TClockTime(std::chrono::milliseconds(line.value("answeredAt", int64_t{0})));
        entry->Answer.Status = line.value("status", 0);
        entry->Answer.Bytes = line.value("answer", "");
        entry->Ok = line.value("ok", false);
        entry->HandNo = line.value("handNo", "");
        entry->Reason = line.value("reason", "");
        const TKey entryKey{channel == "http" ? TRepeatChannel::Http : TRepeatChannel::Pms, key};
        if (FEntries.erase(entryKey) > 0)
            std::erase(FOrder, entryKey);
        FEntries[entryKey] = entry;
        FOrder.push_back(entryKey);
    }
    std::lock_guard lock(FLock);
    Forget(FClock());
    while (FOrder.size() > FMaxAnswers) {
        FEntries.erase(FOrder.front());
        FOrder.pop_front();
    }
    WriteFile();
}

THandRepeat::~THandRepeat()
{
    if (FFd >= 0)
        ::close(FFd);
}

std::string THandRepeat::FileFor(const std::string& dataDir)
{
    return dataDir + "HandRepeat.journal";
}

TRepeatResult THandRepeat::Answer(TRepeatChannel channel, const std::string& key, const THandRequest& request,
                                  const TAnswerProducer& produce)
{
    if (key.empty() || key.size() > MaxRepeatKeyBytes) {
        const std::optional<TAnsweredOperation> answered = produce(request);
        return {TRepeatVerdict::First, answered ? answered->Answer : TSentAnswer{}};
    }
    const TKey entryKey{channel, key};
    std::unique_lock lock(FLock);
    for (;;) {
        Forget(FClock());
        const auto found = FEntries.find(entryKey);
        if (found == FEntries.end())
            break;
        const std::shared_ptr<TEntry> entry = found->second;
        if (entry->Operation != request.Operation) {
            const THandOperationKind first = entry->Operation;
            lock.unlock();
            AddLogEntry("RequestID " + key + " 已用于" + HandOperationName(first) + "，拒绝" +
                        HandOperationName(request.Operation) + "，未操作读卡器");
            return {TRepeatVerdict::Reused, {}};
        }
        if (!entry->Answered) {
            bool present = true;
            ++entry->WaitersPresent;
            ++FWaiting;
            while (!entry->Answered && !entry->Abandoned) {
                FAnswered.wait_for(lock, WaiterPoll);
                if (present && request.RequesterGone && !entry->Answered && !entry->Abandoned) {
                    lock.unlock();
                    const bool gone = request.RequesterGone();
                    lock.lock();
                    if (gone) {
                        present = false;
                        --entry->WaitersPresent;
                    }
                }
            }
            --FWaiting;
            if (present)
                --entry->WaitersPresent;
            if (!entry->Answered)
                continue;
        }
        ++FRepeats;
        const TEntry first = *entry;
        lock.unlock();
        return Repeated(key, request, first);
    }
    const auto entry = std::make_shared<TEntry>();
    entry->Operation = request.Operation;
    FEntries[entryKey] = entry;
    lock.unlock();

    // The first is not given up for its own requester while a repeat still waits for its answer.
    THandRequest first = request;
    first.RequesterGone = [this, entry, own = request.RequesterGone] {
        {
            std::lock_guard waiters(FLock);
            if (entry->WaitersPresent > 0)
                return false;
        }
        return own && own();
    };
    std::optional<TAnsweredOperation> answered;
    const auto abandon = [&] {
        entry->Abandoned = true;
        FEntries.erase(entryKey);
        FAnswered.notify_all();
    };
    try {
        answered = produce(first);
    } catch (...) {
        lock.lock();
        abandon();
        throw;
    }
    lock.lock();
    if (!answered) {
        abandon();
        return {TRepeatVerdict::First, {}};
    }
    entry->Answered = true;
    entry->Answer = answered->Answer;
    entry->Ok = answered->Outcome.Ok;
    entry->HandNo = answered->Outcome.HandNo;
    entry->Reason = ReasonToken(answered->Outcome.Reason);
    entry->AnsweredAt = FClock();
    Remember(entryKey, entry);
    FAnswered.notify_all();
    return {TRepeatVerdict::First, answered->Answer};
}

TRepeatResult THandRepeat::Repeated(const std::string& key, const THandRequest& request, const TEntry& entry)
{
    AddLogEntry("重复请求 RequestID " + key + "：返回" + LocalTimeText(entry.AnsweredAt) + "的首次应答，未操作读卡器");
    if (HandRegister) {
        THandRegisterRow row;
        row.Peer = request.Peer;
        row.Operation = RepeatOperationName;
        row.HandNo = entry.HandNo;
        row.Ok = entry.Ok;
        row.Reason = entry.Reason;
        row.RequestId = key;
        HandRegister->Append(row);
    }
    return {TRepeatVerdict::Repeat, entry.Answer};
}

void THandRepeat::Forget(TClockTime now)
{
    while (!FOrder.empty()) {
        const auto found = FEntries.find(FOrder.front());
        if (found != FEntries.end() && now - found->second->AnsweredAt <= FWindow)
            break;
        if (found != FEntries.end())
            FEntries.erase(found);
        FOrder.pop_front();
    }
}

void THandRepeat::Remember(const TKey& key, const std::shared_ptr<TEntry>& entry)
{
    FOrder.push_back(key);
    while (FOrder.size() > FMaxAnswers) {
        FEntries.erase(FOrder.front());
        FOrder.pop_front();
        ++FDropped;
    }
    Append(EntryLine(key.first, key.second, *entry) + "\n");
    // The file is written anew once it holds as many forgotten answers as kept ones (and a few more).
    if (FFileLines > 2 * FOrder.size() + 64)
        WriteFile();
}

void THandRepeat::WriteFile()
{
    std::string content;
    for (const TKey& key : FOrder)
        content += EntryLine(key.first, key.second, *FEntries.at(key)) + "\n";
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    try {
        ReplaceFile(FFileName, content);
        FFileLines = FOrder.size();
    } catch (const std::runtime_error& error) {
        AddLogEntry(error.what());
    }
}

void THandRepeat::Append(const std::string& line)
{
    if (FFd < 0)
        FFd = ::open(FFileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // One write for an answer: the kernel then has it whole, whatever becomes of the process.
    if (FFd < 0 || ::write(FFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        AddLogEntry(Format(Tr("cannot write %1: %2"), FFileName, std::strerror(errno)));
        return;
    }
    ++FFileLines;
}

uint64_t THandRepeat::Repeats() const
{
    std::lock_guard lock(FLock);
    return FRepeats;
}

uint64_t THandRepeat::Dropped() const
{
    std::lock_guard lock(FLock);
    return FDropped;
}

size_t THandRepeat::Kept() const
{
    std::lock_guard lock(FLock);
    return FOrder.size();
}

size_t THandRepeat::Waiting() const
{
    std::lock_guard lock(FLock);
    return FWaiting;
}

TRepeatResult AnswerOnce(TRepeatChannel channel, const std::string& key, const THandRequest& request,
                         const TAnswerProducer& produce)
{
    if (HandRepeat)
        return HandRepeat->Answer(channel, key, request, produce);
    const std::optional<TAnsweredOperation> answered = produce(request);
    return {TRepeatVerdict::First, answered ? answered->Answer : TSentAnswer{}};
}
