/*
 * Passes each hand operation from its public method to its Do method, which here reaches no
 * device. The bool forms call the outcome forms with the default attempt, then split the result.
 */
#include "hand/BaseHandUnit.h"

// Stays null until a device is installed.
TBaseHand* Hand = nullptr;

namespace {

// The number is copied before success is known, so a failure also overwrites the caller's string.
bool Succeeded(const THandDeviceOutcome& outcome, std::string& handNo)
{
    handNo = outcome.HandNo;
    return outcome.Ok;
}

}  // namespace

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

THandDeviceOutcome TBaseHand::Issue(THandTry attempt)
{
    return DoIssueHand(attempt);
}

THandDeviceOutcome TBaseHand::Read(THandTry attempt)
{
    return DoReadHand(attempt);
}

THandDeviceOutcome TBaseHand::Erase(THandTry attempt)
{
    return DoEraseHand(attempt);
}

bool TBaseHand::IssueHand(std::string& handNo)
{
    return Succeeded(Issue(), handNo);
}

bool TBaseHand::ReadHand(std::string& handNo)
{
    return Succeeded(Read(), handNo);
}

bool TBaseHand::EraseHand(std::string& handNo)
{
    return Succeeded(Erase(), handNo);
}

// Ignores the attempt and returns a value-initialised outcome.
THandDeviceOutcome TBaseHand::DoIssueHand(THandTry)
{
    return {};
}

THandDeviceOutcome TBaseHand::DoReadHand(THandTry)
{
    return {};
}

THandDeviceOutcome TBaseHand::DoEraseHand(THandTry)
{
    return {};
}
