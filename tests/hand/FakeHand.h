#pragma once
// A hand device for tests: answers at once with set results, records its calls and, like a real
// device, writes its own log entry for each hand operation.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hand/BaseHandUnit.h"
#include "interface/MessageEnvelopeUnit.h"

namespace handtest {

class TFakeHand : public TBaseHand {
public:
    bool OpenPort() override { return Record("OpenPort"); }
    bool ClosePort() override { return Record("ClosePort"); }
    bool IssueHand(std::string& handNo) override { return Operate("IssueHand", handNo); }
    bool ReadHand(std::string& handNo) override { return Operate("ReadHand", handNo); }
    bool EraseHand(std::string& handNo) override { return Operate("EraseHand", handNo); }

    std::vector<std::string> Calls() const
    {
        std::lock_guard guard(FLock);
        return FCalls;
    }

    bool Result = true;                     // what every operation reports
    std::string HandNoLeft = "0A1B2C3D";    // what the hand operations leave in handNo
    std::function<void()> DuringOperation;  // runs inside each hand operation, e.g. to hold it

private:
    bool Record(const std::string& call)
    {
        std::lock_guard guard(FLock);
        FCalls.push_back(call);
        return Result;
    }

    bool Operate(const std::string& call, std::string& handNo)
    {
        if (DuringOperation)
            DuringOperation();
        handNo = HandNoLeft;
        AddLogEntry("device " + call + (Result ? " ok" : " failed"));
        return Record(call);
    }

    mutable std::mutex FLock;
    std::vector<std::string> FCalls;
};

} // namespace handtest
