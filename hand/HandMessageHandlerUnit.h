#pragma once
#include <string>

#include "interface/PeerConnectionUnit.h"

// Each handler unit has its own TResponse; the namespace keeps them apart.
namespace hand {

// The hand response record; all fields start empty and RequestID is never filled.
class TResponse {
public:
    std::string RequestID;
    std::string ResultCode;
    std::string ResultMessage;
    std::string HandNo;

    // "<DoorResponse>" with RequestID, ResultCode, ResultMessage and HandNo, on one line.
    std::string GetXml() const;
};

}  // namespace hand

// Serves one hand-tag request ("IssueHand", "ReadHand", "EraseHand") on the device Hand.
class THandMessageHandler {
public:
    // Logs, parses, runs the named operation and answers it. Throws ERequestFormatError (after
    // logging only the received request) when the text is no single XML document.
    void HandleMessage(TPeerConnection& thread, const std::string& request);
    // Writes the response and its zero byte; a failed write is logged, not thrown.
    void SendResponse(TPeerConnection& thread, const hand::TResponse& response);

    // Device steps: Hand's result, or false at once when Hand is empty; handNo is emptied first either way.
    bool IssueHand(std::string& handNo);
    bool ReadHand(std::string& handNo);
    bool EraseHand(std::string& handNo);
};
