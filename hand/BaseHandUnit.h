#pragma once
#include <cstdint>
#include <string>

#include "interface/KindDeviceUnit.h"

// The library call of a hand operation that failed, which with its code tells why (ReasonOf).
enum class THandStep {
    None,           // the device names no call: it has no reader behind it
    HandCode,       // an issue's GetHandId
    Pairing,        // an issue's SetCard2
    IssueCardRead,  // an issue's ReadRFID after the pairing
    CardRead,       // a read's ReadRFID
    Clear,          // an erase's ClearCard
};

// What one device operation ended with.
struct THandDeviceOutcome {
    bool Ok = false;
    // Eight upper-case hex digits on success; a failed issue that got past the hand code keeps the number
    // read after the pairing; "" otherwise.
    std::string HandNo;
    THandStep FailedStep = THandStep::None;
    // The failed call's library code; 0 on success or without a call.
    int32_t Code = 0;
};

// Whether an operation is the first try of a request or a retry while waiting for a tag. A retry that
// again finds no tag writes no log entry, so a wait leaves one entry, not one per try.
enum class THandTry { First, Retry };

// A hand-tag encoder. The defaults do nothing and report failure; a concrete device overrides
// them and serialises its own hardware access, since calls come from any thread at once.
class TBaseHand : public TPortDevice {
public:
    void ShowOptionDialog() override;
    bool OpenPort() override;
    void Beep() override;
    bool ClosePort() override;
    // Each runs the device's operation once and tells how it ended.
    THandDeviceOutcome Issue(THandTry attempt = THandTry::First);
    THandDeviceOutcome Read(THandTry attempt = THandTry::First);
    THandDeviceOutcome Erase(THandTry attempt = THandTry::First);
    // The same with a success flag, for the test dialog: handNo becomes the outcome's number, so a stale
    // number never survives a failure.
    bool IssueHand(std::string& handNo);
    bool ReadHand(std::string& handNo);
    bool EraseHand(std::string& handNo);

protected:
    // The device's own operations. The defaults fail without naming a call.
    virtual THandDeviceOutcome DoIssueHand(THandTry attempt);
    virtual THandDeviceOutcome DoReadHand(THandTry attempt);
    virtual THandDeviceOutcome DoEraseHand(THandTry attempt);
};

// The process's hand device, or nullptr; set by the entry before the server starts and
// cleared only after it has stopped. Test it before every use.
extern TBaseHand* Hand;
