#include "hand/HandOperationUnit.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>

#include "admin/LogFileUnit.h"
#include "hand/BaseHandUnit.h"
#include "hand/HandRegisterUnit.h"
#include "interface/GlobalsUnit.h"

namespace {

// Stands in for a missing device: a plain TBaseHand fails at once without naming a call, and neither
// calls nor logs anything.
TBaseHand NoDevice;

// Between the tries while waiting for a tag: often enough that a placed tag is taken at once, seldom
// enough that other requests get the reader between the tries.
constexpr std::chrono::milliseconds RetryInterval{250};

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

// The device's outcome, tried again while no tag answers and the wait lasts; the device is taken for each
// try alone, so other requests reach the reader in between.
THandOutcome RunWithWait(const THandRequest& request, std::chrono::steady_clock::time_point started)
{
    THandDeviceOutcome device = Try(request.Operation, THandTry::First);
    THandReason reason = ReasonOf(device);
    if (reason == THandReason::NoTag && request.WaitForTagSeconds > 0) {
        AddLogEntry("等待手牌,最长" + std::to_string(request.WaitForTagSeconds) + "秒");
        const auto deadline = started + std::chrono::seconds(request.WaitForTagSeconds);
        while (reason == THandReason::NoTag && !ServerStopping) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero()) {
                reason = THandReason::TimedOutWaiting;
                break;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(RetryInterval, left));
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

// "yyyy-mm-dd hh:nn:ss" in local time.
std::string LocalTimeText(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string DeskName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

void Record(const THandRequest& request, const THandOutcome& outcome, std::chrono::system_clock::time_point finished)
{
    if (!HandRegister)
        return;
    THandRegisterRow row;
    row.Time = LocalTimeText(finished);
    row.Desk = DeskName();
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
        return "IssueHand";
    case THandOperationKind::Erase:
        return "EraseHand";
    case THandOperationKind::Read:
        break;
    }
    return "ReadHand";
}

THandOutcome RunHandOperation(const THandRequest& request)
{
    const auto started = std::chrono::steady_clock::now();
    const THandOutcome outcome = RunWithWait(request, started);
    AddLogEntry(ReasonLogEntry(outcome.Reason, outcome.ReaderStatus));
    const auto finished = std::chrono::system_clock::now();
    Record(request, outcome, finished);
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
