#pragma once
#include <string>

// A hand-tag encoder. The defaults do nothing and report failure; a concrete device overrides
// them and serialises its own hardware access, since calls come from any thread at once.
class TBaseHand {
public:
    virtual ~TBaseHand() = default;

    virtual void ShowOptionDialog();
    virtual bool OpenPort();
    virtual void Beep();
    virtual bool ClosePort();
    // Each empties handNo first and fills it with eight upper-case hex digits on success.
    virtual bool IssueHand(std::string& handNo);
    virtual bool ReadHand(std::string& handNo);
    virtual bool EraseHand(std::string& handNo);
};

// The process's hand device, or nullptr; set by the entry before the server starts and
// cleared only after it has stopped. Test it before every use.
extern TBaseHand* Hand;
