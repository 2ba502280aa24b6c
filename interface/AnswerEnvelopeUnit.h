#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "admin/LogFileUnit.h"
#include "interface/MessageEnvelopeUnit.h"
#include "interface/PeerConnectionUnit.h"

// The answer of the hand, door-lock and member kinds: the root "DoorResponse" holding RequestID, ResultCode
// and ResultMessage, then the kind's own elements; and the one way a kind answers a request with it.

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
    // Set by an operation that nobody is left to answer (its requester has gone, or the program stops): the
    // connection gets no answer.
    bool Withheld = false;
};

// "<DoorResponse>" with the envelope's three elements (texts escaped, empty ones as start and end tag), then
// ownElements as they are (formed with XmlTextElement, in their order on the wire); on one line.
std::string AnswerXml(const TAnswerEnvelope& envelope, const std::string& ownElements);
// "<DoorResponse>": the bytes every answer of AnswerXml starts with.
std::string_view AnswerStart();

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

// What a kind logs beside the request and the outcome line its operation writes.
enum class TAnswerLogging {
    // ExecutingEntry before the operation; after it ReturnedEntry with the answer (the empty envelope when no
    // operation has the request's type; none when the answer is withheld) and CompletedEntry. A failed write
    // is logged.
    EachStep,
    // Nothing more; a failed write is ignored.
    Quiet,
};

// Logs the request, parses it, runs the operation its type names and answers it; a type no operation has gets
// no answer. Throws ERequestFormatError, after logging only the request, when the text is no single XML
// document; what an operation throws passes on with nothing more logged and no answer.
template <typename TResponse, std::size_t Count>
void AnswerRequest(TPeerConnection& peer, const std::string& request,
                   const TAnswerOperation<TResponse> (&operations)[Count], TAnswerLogging logging)
{
    const bool eachStep = logging == TAnswerLogging::EachStep;
    LogRequest(request);
    const TRequestDocument document(request);
    const TAnswerOperation<TResponse>* operation = FindAnswerOperation(operations, document.OperationName());
    if (eachStep)
        AddLogEntry(ExecutingEntry);
    TResponse response;
    if (operation)
        operation->Run(document, peer, response);
    if (eachStep) {
        // Built once: the same text goes to the peer and to the log.
        if (!response.Withheld) {
            const std::string answer = response.GetXml();
            if (operation)
                WriteResponseOrLog(peer, answer);
            LogResponse(ReturnedEntry, answer);
        }
        AddLogEntry(CompletedEntry);
    } else if (operation && !response.Withheld) {
        WriteResponseOrIgnore(peer, response.GetXml());
    }
}
