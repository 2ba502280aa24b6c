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
    handNo.clear();
    return false;
}

bool TBaseHand::ReadHand(std::string& handNo)
{
    handNo.clear();
    return false;
}

bool TBaseHand::EraseHand(std::string& handNo)
{
    handNo.clear();
    return false;
}
