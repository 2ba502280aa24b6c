#pragma once
#include <string>

#include "interface/PeerConnectionUnit.h"
#include "police/GuestInfoUnit.h"

// "<Guest>...</Guest>" for the record, values escaped, with SalutationID = GenderID + 1. Throws
// EConvertError when GenderID is no integer.
std::string GetGuestXml(const TGuestInfo& guest);

// Answers every request, whatever its text, with the current guest of the device Police. Logs only the
// received request and the response.
class TPoliceMessageHandler {
public:
    // Throws (after logging only the received request) when the guest's GenderID is no integer.
    void HandleMessage(TPeerConnection& connection, const std::string& request);
    // Builds "<PoliceResponse>" around the guest text (empty without a guest), logs it and writes it
    // with its zero byte; a failed write is ignored silently.
    void SendResponse(TPeerConnection& connection, const TGuestInfo* guest);
};
