#pragma once
#include <cstdint>
#include <string>

#include "interface/AnswerEnvelopeUnit.h"
#include "interface/PeerConnectionUnit.h"

// Each handler unit has its own TResponse; the namespace keeps them apart.
namespace doorlock {

// The door-lock response record; texts start empty, CardNo 0, and RequestID is never filled.
class TResponse : public TAnswerEnvelope {
public:
    int64_t CardNo = 0;

    // The envelope with CardNo in decimal.
    std::string GetXml() const;
};

}  // namespace doorlock

// Serves one door-lock request ("IssueCard", "ReadCard", "EraseCard") on the device Doorlock.
class TDoorlockMessageHandler {
public:
    // Answers through AnswerRequest, logging each step: logs, parses, runs the named operation and answers it. Throws
    // (after logging the received request, and nothing after the failing step) when the text is no single XML
    // document, an IssueCard lacks one of its children 1 to 10 or holds a date-time that does not convert;
    // KeepConnection is then unchanged.
    void HandleMessage(TPeerConnection& connection, const std::string& request);
};
