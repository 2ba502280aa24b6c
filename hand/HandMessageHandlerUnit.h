#pragma once
#include <string>

#include "interface/PeerConnectionUnit.h"

// Each handler unit has its own TResponse; the namespace keeps them apart.
namespace hand {

// The hand response record; all fields start empty. RequestID, Reason and ReasonText are filled only for
// a detailed answer ([Server] DetailedAnswer).
class TResponse {
public:
    std::string RequestID;
    std::string ResultCode;
    std::string ResultMessage;
    std::string HandNo;
    std::string Reason;
    std::string ReasonText;

    // "<DoorResponse>" with RequestID, ResultCode, ResultMessage and HandNo, on one line; Reason and
    // ReasonText follow HandNo when Reason is set.
    std::string GetXml() const;
};

}  // namespace hand

// Serves one hand-tag request ("IssueHand", "ReadHand", "EraseHand") through RunHandOperation.
class THandMessageHandler {
public:
    // Logs, parses, runs the named operation and answers it. Throws ERequestFormatError (after
    // logging only the received request) when the text is no single XML document.
    void HandleMessage(TPeerConnection& thread, const std::string& request);
    // Writes the response and its zero byte; a failed write is logged, not thrown.
    void SendResponse(TPeerConnection& thread, const hand::TResponse& response);
};
