#include "hand/BaseHandUnit.h"

TBaseHand* Hand = nullptr;

void TBaseHand::ShowOptionDialog() {}

bool TBaseHand::OpenPort()
{
    return false;
}

void TBaseHand::Beep() {}

bool TBaseHand::ClosePort()
{
    return false;
}

bool TBaseHand::IssueHand(std::string& handNo)
{
    return RunEmptied(&TBaseHand::DoIssueHand, handNo);
}

bool TBaseHand::ReadHand(std::string& handNo)
{
    return RunEmptied(&TBaseHand::DoReadHand, handNo);
}

bool TBaseHand::EraseHand(std::string& handNo)
{
    return RunEmptied(&TBaseHand::DoEraseHand, handNo);
}

bool TBaseHand::RunEmptied(bool (TBaseHand::*operation)(std::string&), std::string& handNo)
{
    handNo.clear();
    return (this->*operation)(handNo);
}

bool TBaseHand::DoIssueHand(std::string&)
{
    return false;
}

bool TBaseHand::DoReadHand(std::string&)
{
    return false;
}

bool TBaseHand::DoEraseHand(std::string&)
{
    return false;
}
