#pragma once
#include <cstddef>
#include <string>

#include "admin/LogFileUnit.h"
#include "interface/MessageEnvelopeUnit.h"
#include "interface/PeerConnectionUnit.h"

// The answer of the hand, door-lock and member kinds: the root "DoorResponse" holding RequestID, ResultCode
// and ResultMessage, then the kind's own elements; and the two ways a kind answers a request with it.

// What an answer reports; None until an operation has run.
enum class TResultCode { None, Success, Failure };

// "", "200" or "500": the ResultCode element's text, which the PMS compares.
const char* ResultCodeText(TResultCode code);
// Success when succeeded, else Failure.
TResultCode ResultCodeFor(bool succeeded);

// The three elements every answer starts with; each kind's response record derives from it, adds its own
// fields and writes itself with AnswerXml.
struct TAnswerEnvelope {
    std::string RequestID;
    TResultCode ResultCode = TResultCode::None;
    std::string ResultMessage;
};

// "<DoorResponse>" with the envelope's three elements (texts escaped, empty ones as start and end tag), then
// ownElements as they are (formed with XmlTextElement, in their order on the wire); on one line.
std::string AnswerXml(const TAnswerEnvelope& envelope, const std::string& ownElements);

// One operation a kind serves: the request type that names it, and the step that runs it, logs its outcome
// and fills the answer.
template <typename TResponse>
struct TAnswerOperation {
    const char* Name;
    void (*Run)(const TRequestDocument& request, TPeerConnection& peer, TResponse& response);
};

// The operation whose Name is name exactly, or nullptr.
template <typename TResponse, std::size_t Count>
const TAnswerOperation<TResponse>* FindAnswerOperation(const TAnswerOperation<TResponse> (&operations)[Count],
                                                       const std::string& name)
{
    for (const TAnswerOperation<TResponse>& operation : operations)
        if (name == operation.Name)
            return &operation;
    return nullptr;
}

// Logs the request, parses it, logs ExecutingEntry, runs the operation its type names and answers it (a failed
// write is logged, not thrown); then logs ReturnedEntry with the answer and CompletedEntry. A type no operation
// has gets no answer, and the empty envelope is logged as returned. Throws ERequestFormatError, after logging
// only the request, when the text is no single XML document; what an operation throws passes on with nothing
// more logged.
template <typename TResponse, std::size_t Count>
void AnswerLoggingEachStep(TPeerConnection& peer, const std::string& request,
                           const TAnswerOperation<TResponse> (&operations)[Count])
{
    LogRequest(request);
    const TRequestDocument document(request);
    const TAnswerOperation<TResponse>* operation = FindAnswerOperation(operations, document.OperationName());
    AddLogEntry(ExecutingEntry);
    TResponse response;
    if (operation) {
        operation->Run(document, peer, response);
        WriteResponseOrLog(peer, response.GetXml());
    }
    LogResponse(ReturnedEntry, response.GetXml());
    AddLogEntry(CompletedEntry);
}

// Logs the request, parses it, runs the operation its type names (which logs its own outcome) and answers it;
// a failed write is ignored. A type no operation has gets no answer and no further entry. Throws as
// AnswerLoggingEachStep does.
template <typename TResponse, std::size_t Count>
void AnswerQuietly(TPeerConnection& peer, const std::string& request,
                   const TAnswerOperation<TResponse> (&operations)[Count])
{
    LogRequest(request);
    const TRequestDocument document(request);
    const TAnswerOperation<TResponse>* operation = FindAnswerOperation(operations, document.OperationName());
    if (!operation)
        return;
    TResponse response;
    operation->Run(document, peer, response);
    WriteResponseOrIgnore(peer, response.GetXml());
}
