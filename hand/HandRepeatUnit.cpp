#include "hand/HandRepeatUnit.h"

#include <charconv>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "admin/LogFileUnit.h"
#include "common/FileReplaceUnit.h"
#include "common/LocalTimeUnit.h"
#include "common/TranslationUnit.h"
#include "register/HandRegisterUnit.h"

THandRepeat* HandRepeat = nullptr;

namespace {

using TClockTime = std::chrono::system_clock::time_point;

// How often a repeat waiting for the first asks whether its own requester is still there.
constexpr std::chrono::milliseconds WaiterPoll{250};

// The channel's word, a blank, the key: the channels' keys kept apart in one table.
std::string ChannelKey(TRepeatChannel channel, const std::string& key)
{
    return (channel == TRepeatChannel::Http ? "http " : "pms ") + key;
}

bool IsChannelKey(const std::string& text)
{
    return (text.starts_with("http ") && text.size() > 5) || (text.starts_with("pms ") && text.size() > 4);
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

// A record of the file is its fields, each as its length in decimal, ':' and its bytes, then a line break:
// any byte may stand in a field, and a record cut short by a kill or a full disk is seen as such.
void AddField(std::string& record, std::string_view field)
{
    record += std::to_string(field.size());
    record += ':';
    record += field;
}

template <typename TEntryType>
std::string Record(const std::string& channelKey, const TEntryType& entry)
{
    std::string record;
    AddField(record, channelKey);
    AddField(record, HandOperationName(entry.Operation));
    AddField(record, std::to_string(Milliseconds(entry.AnsweredAt)));
    AddField(record, std::to_string(entry.Answer.Status));
    AddField(record, entry.Answer.Bytes);
    AddField(record, entry.Ok ? "1" : "0");
    AddField(record, entry.HandNo);
    AddField(record, entry.Reason);
    record += '\n';
    return record;
}

constexpr size_t RecordFields = 8;

// The fields of the record at place in text, place moved past it; false when no whole record stands there.
bool ReadRecord(std::string_view text, size_t& place, std::vector<std::string_view>& fields)
{
    fields.clear();
    size_t at = place;
    while (fields.size() < RecordFields) {
        const size_t colon = text.find(':', at);
        size_t length = 0;
        if (colon == std::string_view::npos ||
            std::from_chars(text.data() + at, text.data() + colon, length).ptr != text.data() + colon ||
            length > text.size() - colon - 1)
            return false;
        fields.push_back(text.substr(colon + 1, length));
        at = colon + 1 + length;
    }
    if (at >= text.size() || text[at] != '\n')
        return false;
    place = at + 1;
    return true;
}

template <typename TNumber>
TNumber NumberOf(std::string_view text)
{
    TNumber number{};
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

}  // namespace

THandRepeat::THandRepeat(std::string fileName, std::chrono::milliseconds window, size_t maxAnswers, TClock clock)
    : FFileName(std::move(fileName))
    , FWindow(window)
    , FMaxAnswers(maxAnswers)
    , FClock(std::move(clock))
{
    const std::optional<TFileStatus> place = StatusOfName(FFileName);
    FFileRefused = place && place->Place != TFilePlace::Own;
    if (FFileRefused)
        AddLogEntry(
            Format(Tr("%1 is no regular file of this user: answers to repeat are kept until the program stops only"),
                   FFileName));
    ReadFile(FFileName + ".old");
    ReadFile(FFileName);
    std::lock_guard lock(FLock);
    Forget(FClock());
    while (FOrder.size() > FMaxAnswers) {
        FEntries.erase(FOrder.front());
        FOrder.pop_front();
    }
    WriteFile();
}

void THandRepeat::ReadFile(const std::string& fileName)
{
    // Only a regular file of our own: a FIFO put in its place must not hold the start, a link must not be read.
    TOwnFile file = OpenOwnFile(fileName, TOpenFor::Reading);
    if (!file.File.IsOpen())
        return;
    std::string text;
    char chunk[65536];
    for (size_t got; (got = file.File.Read(chunk, sizeof chunk)) > 0;)
        text.append(chunk, got);
    file.File.Close();
    std::vector<std::string_view> fields;
    // Records stand one after another; what follows one that is not whole cannot be told apart.
    for (size_t place = 0; ReadRecord(text, place, fields);) {
        const std::optional<THandOperationKind> operation = OperationNamed(std::string(fields[1]));
        const std::string channelKey(fields[0]);
        if (!operation || !IsChannelKey(channelKey))
            continue;
        auto entry = std::make_shared<TEntry>();
        entry->Operation = *operation;
        entry->Answered = true;
        entry->AnsweredAt = TClockTime(std::chrono::milliseconds(NumberOf<int64_t>(fields[2])));
        entry->Answer.Status = NumberOf<int32_t>(fields[3]);
        entry->Answer.Bytes = fields[4];
        entry->Ok = fields[5] == "1";
        entry->HandNo = fields[6];
        entry->Reason = fields[7];
        if (FEntries.erase(channelKey) > 0)
            std::erase(FOrder, channelKey);
        FEntries[channelKey] = entry;
        FOrder.push_back(channelKey);
    }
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
    const TKey entryKey = ChannelKey(channel, key);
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
    Remember(entryKey);
    FAnswered.notify_all();
    const std::string line = Record(entryKey, *entry);
    lock.unlock();
    Append(line);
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

void THandRepeat::Remember(const TKey& key)
{
    FOrder.push_back(key);
    while (FOrder.size() > FMaxAnswers) {
        FEntries.erase(FOrder.front());
        FOrder.pop_front();
        ++FDropped;
    }
}

void THandRepeat::WriteFile()
{
    if (FFileRefused)
        return;
    std::string content;
    for (const TKey& key : FOrder)
        content += Record(key, *FEntries.at(key));
    try {
        ReplaceFile(FFileName, content);
        FFileLines = FOrder.size();
        RemoveFile(FFileName + ".old");
    } catch (const std::runtime_error& error) {
        AddLogEntry(error.what());
    }
}

void THandRepeat::Append(const std::string& line)
{
    std::lock_guard lock(FFileLock);
    if (FFileRefused)
        return;
    if (FFileLines >= FMaxAnswers) {
        FFile.Close();
        if (const std::error_code error = RenameFile(FFileName, FFileName + ".old"))
            AddLogEntry(Format(Tr("cannot write %1: %2"), FFileName + ".old", error.message()));
        FFileLines = 0;
    }
    std::error_code error;
    if (!FFile.IsOpen()) {
        TOwnFile file = OpenOwnFile(FFileName, TOpenFor::Appending, 0600);
        FFile = std::move(file.File);
        error = file.Error;
    }
    // One write for an answer: the kernel then has it whole, whatever becomes of the process.
    if (FFile.IsOpen())
        error = FFile.WriteOnce(line);
    if (error || !FFile.IsOpen()) {
        AddLogEntry(Format(Tr("cannot write %1: %2"), FFileName, error.message()));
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
