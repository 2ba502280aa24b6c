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
    // Each empties handNo, then runs the device's own operation, which fills it with eight upper-case
    // hex digits on success. Emptying here, where every caller passes, keeps a stale number out of a
    // failure's answer whatever the device does.
    bool IssueHand(std::string& handNo);
    bool ReadHand(std::string& handNo);
    bool EraseHand(std::string& handNo);

protected:
    // The device's own operations; handNo arrives empty. The defaults fail.
    virtual bool DoIssueHand(std::string& handNo);
    virtual bool DoReadHand(std::string& handNo);
    virtual bool DoEraseHand(std::string& handNo);

private:
    bool RunEmptied(bool (TBaseHand::*operation)(std::string&), std::string& handNo);
};

// The process's hand device, or nullptr; set by the entry before the server starts and
// cleared only after it has stopped. Test it before every use.
extern TBaseHand* Hand;
