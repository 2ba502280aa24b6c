#pragma once
// kx720-pms's command line.
#include <string>

#include "common/DefaultHandPortUnit.h"

struct TArguments {
    std::string RequestType;  // IssueHand, ReadHand or EraseHand
    std::string Host = "127.0.0.1";
    std::string Port = std::to_string(DefaultHandPort);
    int TimeoutSeconds = 30;  // for the whole exchange, connecting included
    bool Raw = false;         // the response's bytes as received instead of its fields
    std::string RequestId;    // sent as the RequestID element when not ""
    bool Repeat = false;      // the request sent once more after its answer, as a retrying PMS would
};

// Throws std::invalid_argument naming the argument at fault.
TArguments ParseArguments(int argc, char** argv);

std::string UsageText();
