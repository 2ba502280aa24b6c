#pragma once
// A hand device for tests: answers at once with set results, records its calls and, like a real
// device, writes its own log entry for each hand operation.

#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "admin/LogFileUnit.h"
#include "hand/BaseHandUnit.h"

namespace testsupport {

class TFakeHand : public TBaseHand {
public:
    void ShowOptionDialog() override
    {
        Record("ShowOptionDialog");
        if (!OptionDialogError.empty())
            throw std::runtime_error(OptionDialogError);
    }
    bool OpenPort() override { return Record("OpenPort"); }
    bool ClosePort() override { return Record("ClosePort"); }
    THandDeviceOutcome DoIssueHand(THandTry) override { return Operate("IssueHand"); }
    THandDeviceOutcome DoReadHand(THandTry) override { return Operate("ReadHand"); }
    THandDeviceOutcome DoEraseHand(THandTry) override { return Operate("EraseHand"); }

    std::vector<std::string> Calls() const
    {
        std::lock_guard guard(FLock);
        return FCalls;
    }

    // How many issue, read and erase calls came.
    size_t CardCalls() const
    {
        std::lock_guard guard(FLock);
        return static_cast<size_t>(std::count_if(FCalls.begin(), FCalls.end(), [](const std::string& call) {
            return call == "IssueHand" || call == "ReadHand" || call == "EraseHand";
        }));
    }

    // How many times the option dialog was asked for.
    size_t OptionDialogs() const
    {
        std::lock_guard guard(FLock);
        return static_cast<size_t>(std::count(FCalls.begin(), FCalls.end(), "ShowOptionDialog"));
    }

    bool Result = true;                   // what every operation reports
    std::string HandNoLeft = "0A1B2C3D";  // the number of every outcome, also of a failure
    // The failed call and code a failure names (the reason follows from them); none by default.
    THandStep FailedStep = THandStep::None;
    int32_t FailureCode = 0;
    std::function<void()> DuringOperation;  // runs inside each hand operation, e.g. to hold it
    std::string OptionDialogError;          // when set, the option dialog throws this

private:
    bool Record(const std::string& call)
    {
        std::lock_guard guard(FLock);
        FCalls.push_back(call);
        return Result;
    }

    THandDeviceOutcome Operate(const std::string& call)
    {
        if (DuringOperation)
            DuringOperation();
        AddLogEntry("device " + call + (Result ? " ok" : " failed"));
        const bool ok = Record(call);
        return ok ? THandDeviceOutcome{true, HandNoLeft}
                  : THandDeviceOutcome{false, HandNoLeft, FailedStep, FailureCode};
    }

    mutable std::mutex FLock;
    std::vector<std::string> FCalls;
};

}  // namespace testsupport
