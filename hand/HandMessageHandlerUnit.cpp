#include "hand/HandMessageHandlerUnit.h"

#include "admin/ServerOptionUnit.h"
#include "hand/HandOperationUnit.h"
#include "interface/MessageEnvelopeUnit.h"

namespace {

// What one hand operation answers and logs.
struct THandOperation {
    THandOperationKind Kind;
    const char* SuccessMessage;
    const char* SuccessEntry;
    bool SuccessEntryShowsHandNo;
    const char* FailureMessage;
    const char* FailureEntry;
};

constexpr THandOperation IssueHand{.Kind = THandOperationKind::Issue,
                                   .SuccessMessage = "写手牌卡成功",
                                   .SuccessEntry = "写手牌卡成功",
                                   .SuccessEntryShowsHandNo = false,
                                   .FailureMessage = "发手牌卡失败",
                                   .FailureEntry = "发手牌失败"};
constexpr THandOperation ReadHand{.Kind = THandOperationKind::Read,
                                  .SuccessMessage = "读手牌卡成功",
                                  .SuccessEntry = "读手牌成功，卡号为：",
                                  .SuccessEntryShowsHandNo = true,
                                  .FailureMessage = "读手牌卡失败",
                                  .FailureEntry = "读手牌失败"};
constexpr THandOperation EraseHand{.Kind = THandOperationKind::Erase,
                                   .SuccessMessage = "注销手牌成功 ",
                                   .SuccessEntry = "注销手牌成功",
                                   .SuccessEntryShowsHandNo = false,
                                   .FailureMessage = "注销手牌失败 ",
                                   .FailureEntry = "注销手牌失败"};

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

template <const THandOperation& Operation>
void AnswerHand(const TRequestDocument& request, TPeerConnection& peer, hand::TResponse& response)
{
    const TServerOption& settings = Settings();
    THandRequest handRequest;
    handRequest.Operation = Operation.Kind;
    handRequest.RequestId = RequestIdOf(request);
    handRequest.Peer = peer.PeerAddress();
    handRequest.WaitForTagSeconds = settings.WaitForTagSeconds;
    handRequest.RequesterGone = [&peer] { return peer.RequesterGone(AnswerStart()); };
    const THandOutcome outcome = RunHandOperation(handRequest);
    // Its connection closes without an answer: the requester has gone, or the program stops.
    response.Withheld = IsAbandoned(outcome.Reason);
    response.ResultCode = ResultCodeFor(outcome.Ok);
    response.ResultMessage = outcome.Ok ? Operation.SuccessMessage : Operation.FailureMessage;
    response.HandNo = outcome.HandNo;
    AddLogEntry(outcome.Ok ? Operation.SuccessEntry + (Operation.SuccessEntryShowsHandNo ? outcome.HandNo : "")
                           : Operation.FailureEntry);
    if (settings.DetailedAnswer) {
        response.RequestID = handRequest.RequestId;
        response.Reason = ReasonToken(outcome.Reason);
        response.ReasonText = ReasonText(
            outcome.Reason, settings.AnswersInEnglish() ? TAnswerLanguage::English : TAnswerLanguage::Chinese,
            outcome.ReaderStatus);
    }
}

// In order of comparison.
const TAnswerOperation<hand::TResponse> HandOperations[] = {
    {HandOperationName(IssueHand.Kind), AnswerHand<IssueHand>},
    {HandOperationName(ReadHand.Kind), AnswerHand<ReadHand>},
    {HandOperationName(EraseHand.Kind), AnswerHand<EraseHand>},
};

}  // namespace

std::string hand::TResponse::GetXml() const
{
    std::string ownElements = XmlTextElement("HandNo", HandNo);
    if (!Reason.empty())
        ownElements += XmlTextElement("Reason", Reason) + XmlTextElement("ReasonText", ReasonText);
    return AnswerXml(*this, ownElements);
}

void THandMessageHandler::HandleMessage(TPeerConnection& thread, const std::string& request)
{
    AnswerRequest(thread, request, HandOperations, TAnswerLogging::EachStep);
}
