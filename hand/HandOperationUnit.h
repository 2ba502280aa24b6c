#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "hand/HandReasonUnit.h"

// One hand operation as the PMS port and the HTTP API both carry it out: on the device Hand (or the
// stand-in for a missing one), waiting for a tag when asked, recorded in the register, told to the
// listener. The callers only turn the outcome into their own answer.
enum class THandOperationKind { Issue, Read, Erase };

// "IssueHand", "ReadHand", "EraseHand": the request type and the register's operation column.
const char* HandOperationName(THandOperationKind kind);

struct THandRequest {
    THandOperationKind Operation = THandOperationKind::Read;
    // As the caller sent it; "" when none. Recorded, and echoed by a detailed answer.
    std::string RequestId;
    // The caller's address (IPv4 form for an IPv4-mapped peer); recorded in the register.
    std::string Peer;
    // How long to wait for a tag while the reason is no-tag; 0 answers at once.
    std::chrono::milliseconds WaitForTag{0};
    // Asked during a wait, before each try: true once nobody is left to answer, which ends the wait with
    // requester-gone and nothing carried out. Empty: never gone.
    std::function<bool()> RequesterGone;
};

struct THandOutcome {
    bool Ok = false;
    // Eight upper-case hex digits; on failure the number the answer still carries (a failed issue keeps the
    // number read after the pairing), else "".
    std::string HandNo;
    THandReason Reason = THandReason::NoDevice;
    // The status the reader answered with when Reason is THandReason::ReaderStatus, else 0.
    int32_t ReaderStatus = 0;
};

// Runs the operation and returns once its answer is decided, after its register row is written (a
// failed write changes nothing here) and the listener is told. Thread-safe.
THandOutcome RunHandOperation(const THandRequest& request);

// What the listener learns of each finished operation.
struct THandOperationRecord {
    THandRequest Request;
    THandOutcome Outcome;
    std::chrono::system_clock::time_point Finished;
    std::chrono::steady_clock::duration Duration;
};
using THandOperationListener = std::function<void(const THandOperationRecord& record)>;
// Called on the operation's thread after each operation; set before the servers start, cleared after they
// stop. An empty function tells nobody.
void SetHandOperationListener(THandOperationListener listener);

// The pause between the tries of a wait for a tag (250 ms as shipped); tests shorten it.
std::chrono::milliseconds WaitRetryInterval();
void SetWaitRetryInterval(std::chrono::milliseconds interval);
// The longest a wait for a tag lasts, whatever the request asks (none as shipped); tests lower it so that a
// wait that runs out ends within milliseconds.
std::chrono::milliseconds WaitForTagCeiling();
void SetWaitForTagCeiling(std::chrono::milliseconds ceiling);
