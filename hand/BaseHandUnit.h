#pragma once
#include <string>

#include "interface/KindDeviceUnit.h"

// A hand-tag encoder. The defaults do nothing and report failure; a concrete device overrides
// them and serialises its own hardware access, since calls come from any thread at once.
class TBaseHand : public TPortDevice {
public:
    void ShowOptionDialog() override;
    bool OpenPort() override;
    void Beep() override;
    bool ClosePort() override;
    // Each empties handNo first and fills it with eight upper-case hex digits on success.
    virtual bool IssueHand(std::string& handNo);
    virtual bool ReadHand(std::string& handNo);
    virtual bool EraseHand(std::string& handNo);
};

// The process's hand device, or nullptr; set by the entry before the server starts and
// cleared only after it has stopped. Test it before every use.
extern TBaseHand* Hand;
