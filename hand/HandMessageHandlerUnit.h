#pragma once
#include <string>

#include "interface/AnswerEnvelopeUnit.h"
#include "interface/PeerConnectionUnit.h"

// Each handler unit has its own TResponse; the namespace keeps them apart.
namespace hand {

// The hand response record; all fields start empty. RequestID, Reason and ReasonText are filled only for
// a detailed answer ([Server] DetailedAnswer), AnsweredAt only for one while answers are remembered ([Server]
// RepeatWindowSeconds): a repeat's answer is the first's, so its time tells the PMS that it was remembered.
class TResponse : public TAnswerEnvelope {
public:
    std::string HandNo;
    std::string Reason;
    std::string ReasonText;
    std::string AnsweredAt;
    // When set, the answer as already made (a repeat's is the first's, byte for byte); GetXml returns it.
    std::string Made;

    // Made, or else the envelope with HandNo; Reason and ReasonText follow HandNo when Reason is set, and
    // AnsweredAt follows them when set.
    std::string GetXml() const;
};

}  // namespace hand

// Serves one hand-tag request ("IssueHand", "ReadHand", "EraseHand") through RunHandOperation.
class THandMessageHandler {
public:
    // Answers through AnswerRequest, logging each step: logs, parses, runs the named operation and answers it. Throws
    // ERequestFormatError (after logging only the received request) when the text is no single XML document.
    void HandleMessage(TPeerConnection& connection, const std::string& request);
};
