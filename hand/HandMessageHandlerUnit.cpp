#include "hand/HandMessageHandlerUnit.h"

#include "admin/ServerOptionUnit.h"
#include "hand/HandOperationUnit.h"
#include "interface/MessageEnvelopeUnit.h"

namespace {

struct THandOperation {
    THandOperationKind Kind;
    const char* SuccessMessage;
    const char* SuccessEntry;
    bool SuccessEntryShowsHandNo;
    const char* FailureMessage;
    const char* FailureEntry;
};

// In order of comparison.
const THandOperation HandOperations[] = {
    {THandOperationKind::Issue, "写手牌卡成功", "写手牌卡成功", false, "发手牌卡失败", "发手牌失败"},
    {THandOperationKind::Read, "读手牌卡成功", "读手牌成功，卡号为：", true, "读手牌卡失败", "读手牌失败"},
    {THandOperationKind::Erase, "注销手牌成功 ", "注销手牌成功", false, "注销手牌失败 ", "注销手牌失败"},
};

const TServerOption& Settings()
{
    static const TServerOption defaults;
    return ServerOption ? *ServerOption : defaults;
}

// The request's RequestID element under the root, as sent; "" when there is none.
std::string RequestIdOf(const TRequestDocument& document)
{
    return document.Root().child("RequestID").text().get();
}

}  // namespace

std::string hand::TResponse::GetXml() const
{
    std::string children = XmlTextElement("RequestID", RequestID) + XmlTextElement("ResultCode", ResultCode) +
                           XmlTextElement("ResultMessage", ResultMessage) + XmlTextElement("HandNo", HandNo);
    if (!Reason.empty())
        children += XmlTextElement("Reason", Reason) + XmlTextElement("ReasonText", ReasonText);
    return XmlParentElement("DoorResponse", children);
}

void THandMessageHandler::HandleMessage(TPeerConnection& thread, const std::string& request)
{
    LogRequest(request);
    const TRequestDocument document(request);
    const std::string operationName = document.OperationName();
    AddLogEntry(ExecutingEntry);
    hand::TResponse response;
    for (const THandOperation& operation : HandOperations) {
        if (operationName != HandOperationName(operation.Kind))
            continue;
        const TServerOption& settings = Settings();
        THandRequest handRequest;
        handRequest.Operation = operation.Kind;
        handRequest.RequestId = RequestIdOf(document);
        handRequest.Peer = thread.PeerAddress();
        handRequest.WaitForTagSeconds = settings.WaitForTagSeconds;
        const THandOutcome outcome = RunHandOperation(handRequest);
        response.ResultCode = outcome.Ok ? "200" : "500";
        response.ResultMessage = outcome.Ok ? operation.SuccessMessage : operation.FailureMessage;
        response.HandNo = outcome.HandNo;
        AddLogEntry(outcome.Ok ? operation.SuccessEntry + (operation.SuccessEntryShowsHandNo ? outcome.HandNo : "")
                               : operation.FailureEntry);
        if (settings.DetailedAnswer) {
            response.RequestID = handRequest.RequestId;
            response.Reason = ReasonToken(outcome.Reason);
            response.ReasonText = ReasonText(
                outcome.Reason, settings.AnswersInEnglish() ? TAnswerLanguage::English : TAnswerLanguage::Chinese,
                outcome.ReaderStatus);
        }
        SendResponse(thread, response);
        break;
    }
    LogResponse(ReturnedEntry, response.GetXml());
    AddLogEntry(CompletedEntry);
}

void THandMessageHandler::SendResponse(TPeerConnection& thread, const hand::TResponse& response)
{
    WriteResponseOrLog(thread, response.GetXml());
}
