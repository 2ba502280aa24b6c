#pragma once
#include <cstdint>
#include <string>

#include "interface/PeerConnectionUnit.h"

class TRequestDocument;

// Each handler unit has its own TResponse; the namespace keeps them apart.
namespace doorlock {

// The door-lock response record; texts start empty, CardNo 0, and RequestID is never filled.
class TResponse {
public:
    std::string RequestID;
    std::string ResultCode;
    std::string ResultMessage;
    int64_t CardNo = 0;

    // "<DoorResponse>" with RequestID, ResultCode, ResultMessage and CardNo in decimal, on one line.
    std::string GetXml() const;
};

}  // namespace doorlock

// Serves one door-lock request ("IssueCard", "ReadCard", "EraseCard") on the device Doorlock.
class TDoorlockMessageHandler {
public:
    // Logs, parses, runs the named operation and answers it. Throws (after logging the received
    // request, and nothing after the failing step) when the text is no single XML document, an
    // IssueCard lacks one of its children 1 to 10 or holds a date-time that does not convert;
    // KeepConnection is then unchanged.
    void HandleMessage(TPeerConnection& thread, const std::string& request);
    // Writes the response and its zero byte; a failed write is logged, not thrown.
    void SendResponse(TPeerConnection& thread, const doorlock::TResponse& response);

    // Reads the IssueCard children, sets KeepConnection from child 11 when there is one, applies
    // SysOption's delays and issues the card (IssueDoorCard); throws before any of that when a child
    // is missing or a date-time does not convert. roomNo is the room number read (child 4), for the log.
    bool DoIssueCard(const TRequestDocument& request, int64_t& cardNo, std::string& roomNo);
    // Doorlock's result, or false (cardNo untouched) when no device is installed.
    bool DoReadCard(int64_t& cardNo);
    bool DoEraseCard();
};
