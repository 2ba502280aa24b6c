#pragma once
#include <string>

#include "interface/AnswerEnvelopeUnit.h"
#include "interface/PeerConnectionUnit.h"

// Each handler unit has its own TResponse; the namespace keeps them apart.
namespace member {

// The member-card response record; all fields start empty and RequestID is never filled.
class TResponse : public TAnswerEnvelope {
public:
    std::string CardNo;
    std::string Password;
    std::string ExpireDate;
    std::string GuestName;
    std::string Score;

    // The envelope with CardNo, ExpireDate, GuestName, Score and, last on the wire, Password.
    std::string GetXml() const;
};

}  // namespace member

// Serves one member-card request ("WriteMemberCard", "ReadMemberCard") on the device Member. Logs only
// the received request and the outcome line.
class TMemberMessageHandler {
public:
    // Answers through AnswerRequest, logging quietly: a failed write is ignored silently. Throws (after logging only
    // the received request) when the text is no single XML document, a child the operation reads is missing, or a
    // read's flag (child 1) is no integer.
    void HandleMessage(TPeerConnection& connection, const std::string& request);
};
