// STAND-IN, to be dropped when the hand operation path, the reasons and the register are merged: just enough
// of their declared functions for this branch to link and for the HTTP endpoint to be tried by hand.
#include "hand/BaseHandUnit.h"
#include "hand/HandOperationUnit.h"
#include "hand/HandReasonUnit.h"
#include "hand/HandRegisterUnit.h"

#include <mutex>

THandRegister* HandRegister = nullptr;

namespace {

// The mutex sits in a function-local static, so it is built on first use, even when a static
// initialiser in another file sets a listener before this file's own statics exist.
std::mutex& ListenerLock()
{
    static std::mutex lock;
    return lock;
}

THandOperationListener& Listener()
{
    static THandOperationListener listener;
    return listener;
}

}  // namespace

const char* HandOperationName(THandOperationKind kind)
{
    // There is no default label, so a compiler that warns about switches can point out a new
    // enumerator without a name here; a value outside the enumeration falls through to the empty
    // string.
    switch (kind) {
    case THandOperationKind::Issue:
        return "IssueHand";
    case THandOperationKind::Read:
        return "ReadHand";
    case THandOperationKind::Erase:
        return "EraseHand";
    }
    return "";
}

THandOutcome RunHandOperation(const THandRequest& request)
{
    const auto started = std::chrono::steady_clock::now();
    THandOutcome outcome;
    if (Hand) {
        switch (request.Operation) {
        case THandOperationKind::Issue:
            outcome.Ok = Hand->IssueHand(outcome.HandNo);
            break;
        case THandOperationKind::Read:
            outcome.Ok = Hand->ReadHand(outcome.HandNo);
            break;
        case THandOperationKind::Erase:
            outcome.Ok = Hand->EraseHand(outcome.HandNo);
            break;
        }
        // The device's bool carries no cause, so a false becomes NoTag. Without a device this
        // block is skipped, outcome keeps its defaults, and the listener is still told.
        outcome.Reason = outcome.Ok ? THandReason::Ok : THandReason::NoTag;
    }
    // The listener is copied under the lock but called outside it: the mutex is not recursive, so
    // a listener that called SetHandOperationListener under the lock would deadlock. A replaced
    // listener can therefore still get one call already under way.
    THandOperationListener listener;
    {
        std::lock_guard guard(ListenerLock());
        listener = Listener();
    }
    // The wall clock dates the end of the operation; the duration comes from the steady clock,
    // which a change of system time does not disturb.
    if (listener)
        listener({request, outcome, std::chrono::system_clock::now(), std::chrono::steady_clock::now() - started});
    return outcome;
}

void SetHandOperationListener(THandOperationListener listener)
{
    std::lock_guard guard(ListenerLock());
    Listener() = std::move(listener);
}

const char* ReasonToken(THandReason reason)
{
    switch (reason) {
    case THandReason::Ok:
        return "ok";
    case THandReason::NoReader:
        return "no-reader";
    case THandReason::NoAnswer:
        return "no-answer";
    case THandReason::NoTag:
        return "no-tag";
    case THandReason::ReaderStatus:
        return "reader-status";
    case THandReason::PairingFailed:
        return "pairing-failed";
    case THandReason::NoDevice:
        return "no-device";
    case THandReason::TimedOutWaiting:
        return "timed-out-waiting";
    case THandReason::TagRemoved:
        return "tag-removed";
    }
    return "";
}

// The integer argument does not enter the text: NoTag gives "原因 no-tag" in Chinese and "reason
// no-tag" otherwise.
std::string ReasonText(THandReason reason, TAnswerLanguage language, int32_t)
{
    return std::string(language == TAnswerLanguage::Chinese ? "原因 " : "reason ") + ReasonToken(reason);
}

bool IsReaderFault(THandReason reason)
{
    return reason == THandReason::NoReader || reason == THandReason::NoAnswer || reason == THandReason::ReaderStatus ||
           reason == THandReason::NoDevice;
}
