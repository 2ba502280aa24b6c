#include "hand/HandOperationUnit.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "admin/LogFileUnit.h"
#include "common/SecondsTextUnit.h"
#include "hand/BaseHandUnit.h"
#include "register/HandRegisterUnit.h"
#include "interface/GlobalsUnit.h"

namespace {

// Stands in for a missing device: a plain TBaseHand fails at once without naming a call, and neither
// calls nor logs anything.
TBaseHand NoDevice;

// Between the tries while waiting for a tag: often enough that a placed tag is taken at once, seldom
// enough that other requests get the reader between the tries.
std::atomic<std::chrono::milliseconds::rep> RetryIntervalMs{250};
std::atomic<std::chrono::milliseconds::rep> WaitCeilingMs{std::chrono::milliseconds::max().count()};

std::mutex ListenerLock;
THandOperationListener Listener;

THandDeviceOutcome Try(THandOperationKind kind, THandTry attempt)
{
    TBaseHand& device = Hand ? *Hand : NoDevice;
    switch (kind) {
    case THandOperationKind::Issue:
        return device.Issue(attempt);
    case THandOperationKind::Erase:
        return device.Erase(attempt);
    case THandOperationKind::Read:
        break;
    }
    return device.Read(attempt);
}

// Why a wait must end without another try: the program stops, or nobody is left to answer.
std::optional<THandReason> WaitAbandoned(const THandRequest& request)
{
    if (ServerStopping)
        return THandReason::Stopping;
    if (request.RequesterGone && request.RequesterGone())
        return THandReason::RequesterGone;
    return std::nullopt;
}

// The device's outcome, tried again while no tag answers and the wait lasts; the device is taken for each
// try alone, so other requests reach the reader in between. Asked before the pause and again right before
// each try, so that a try (which carries the operation out once the tag is there) never runs for a requester
// known to be gone, nor during the stop.
THandOutcome RunWithWait(const THandRequest& request, std::chrono::steady_clock::time_point started)
{
    THandDeviceOutcome device = Try(request.Operation, THandTry::First);
    THandReason reason = ReasonOf(device);
    const std::chrono::milliseconds wait = std::min(request.WaitForTag, WaitForTagCeiling());
    if (reason == THandReason::NoTag && wait > wait.zero()) {
        AddLogEntry("等待手牌,最长" + SecondsText(wait) + "秒");
        const auto deadline = started + wait;
        // True when the wait ends here; reason then says why, and no device outcome stands.
        const auto abandon = [&] {
            const std::optional<THandReason> why = WaitAbandoned(request);
            if (why) {
                device = {};
                reason = *why;
            }
            return why.has_value();
        };
        while (reason == THandReason::NoTag && !abandon()) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero()) {
                reason = THandReason::TimedOutWaiting;
                break;
            }
            PauseUnlessStopping(std::min(WaitRetryInterval(), std::chrono::ceil<std::chrono::milliseconds>(left)));
            if (abandon())
                break;
            device = Try(request.Operation, THandTry::Retry);
            reason = ReasonOf(device);
        }
    }
    THandOutcome outcome;
    outcome.Ok = device.Ok;
    // Only an issue answers a failure with a number: the one read after its pairing.
    outcome.HandNo = device.Ok || request.Operation == THandOperationKind::Issue ? device.HandNo : "";
    outcome.Reason = reason;
    outcome.ReaderStatus = reason == THandReason::ReaderStatus ? ReaderStatusOf(device) : 0;
    return outcome;
}

// The row's time and desk are the register's to fill, as it appends the row.
void Record(const THandRequest& request, const THandOutcome& outcome)
{
    if (!HandRegister)
        return;
    THandRegisterRow row;
    row.Peer = request.Peer;
    row.Operation = HandOperationName(request.Operation);
    row.HandNo = outcome.HandNo;
    row.Ok = outcome.Ok;
    row.Reason = ReasonToken(outcome.Reason);
    row.RequestId = request.RequestId;
    HandRegister->Append(row);
}

}  // namespace

const char* HandOperationName(THandOperationKind kind)
{
    switch (kind) {
    case THandOperationKind::Issue:
        return IssueOperationName;
    case THandOperationKind::Erase:
        return EraseOperationName;
    case THandOperationKind::Read:
        break;
    }
    return ReadOperationName;
}

THandOutcome RunHandOperation(const THandRequest& request)
{
    const TLogWorkScope work;
    const auto started = std::chrono::steady_clock::now();
    const THandOutcome outcome = RunWithWait(request, started);
    if (outcome.Ok)
        KeepLogOfCurrentWork();
    AddLogEntry(ReasonLogEntry(outcome.Reason, outcome.ReaderStatus));
    const auto finished = std::chrono::system_clock::now();
    Record(request, outcome);
    THandOperationListener listener;
    {
        std::lock_guard lock(ListenerLock);
        listener = Listener;
    }
    if (listener)
        listener({request, outcome, finished, std::chrono::steady_clock::now() - started});
    return outcome;
}

void SetHandOperationListener(THandOperationListener listener)
{
    std::lock_guard lock(ListenerLock);
    Listener = std::move(listener);
}

std::chrono::milliseconds WaitRetryInterval()
{
    return std::chrono::milliseconds(RetryIntervalMs.load());
}

void SetWaitRetryInterval(std::chrono::milliseconds interval)
{
    RetryIntervalMs = interval.count();
}

std::chrono::milliseconds WaitForTagCeiling()
{
    return std::chrono::milliseconds(WaitCeilingMs.load());
}

void SetWaitForTagCeiling(std::chrono::milliseconds ceiling)
{
    WaitCeilingMs = ceiling.count();
}
