/*
 * Answers hand-tag requests in XML. HandleMessage gives AnswerRequest a table that pairs each
 * operation name with its own AnswerHand instantiation. AnswerHand gathers the request's details
 * and passes them to AnswerOnce, whose callback runs the operation through RunHandOperation and
 * fills the response from its outcome. The bytes AnswerOnce hands back are then kept in the
 * response, so that GetXml returns them unchanged instead of building the text again.
 */
#include "hand/HandMessageHandlerUnit.h"

#include "admin/ServerOptionUnit.h"
#include "common/LocalTimeUnit.h"
#include "hand/HandOperationUnit.h"
#include "hand/HandRepeatUnit.h"
#include "interface/MessageEnvelopeUnit.h"

namespace {

// What one hand operation answers and logs.
struct THandOperation {
    THandOperationKind Kind;
    const char* SuccessMessage;
    const char* SuccessEntry;
    // When true, the hand number is appended to SuccessEntry, so that text must end ready for it,
    // as ReadHand's does with its colon.
    bool SuccessEntryShowsHandNo;
    const char* FailureMessage;
    const char* FailureEntry;
};

// These records are template arguments by reference, so they must stay constants at namespace
// scope; each yields its own FillAnswer and AnswerHand.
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
// Both answer messages end in a space that goes into ResultMessage as it stands; the log entries
// have none.
constexpr THandOperation EraseHand{.Kind = THandOperationKind::Erase,
                                   .SuccessMessage = "注销手牌成功 ",
                                   .SuccessEntry = "注销手牌成功",
                                   .SuccessEntryShowsHandNo = false,
                                   .FailureMessage = "注销手牌失败 ",
                                   .FailureEntry = "注销手牌失败"};

const TServerOption& Settings()
{
    // Used while ServerOption is null; being static, it outlives the reference returned.
    static const TServerOption defaults;
    return ServerOption ? *ServerOption : defaults;
}

// Local time to the millisecond, "yyyy-mm-dd hh:nn:ss.zzz".
std::string AnswerTimeText(std::chrono::system_clock::time_point moment)
{
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() % 1000;
    // Zeros on the left keep three digits: 7 ms gives "007" and 42 ms gives "042".
    std::string fraction = std::to_string(milliseconds);
    return LocalTimeText(moment) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

// The request's RequestID element under the root, as sent; "" when there is none.
std::string RequestIdOf(const TRequestDocument& document)
{
    return document.NamedChildText("RequestID");
}

// Fills the answer of outcome and logs it.
template <const THandOperation& Operation>
void FillAnswer(const THandOutcome& outcome, const std::string& requestId, hand::TResponse& response)
{
    const TServerOption& settings = Settings();
    response.ResultCode = ResultCodeFor(outcome.Ok);
    response.ResultMessage = outcome.Ok ? Operation.SuccessMessage : Operation.FailureMessage;
    // Copied on failure too, because a failed issue can carry the number read after its pairing.
    response.HandNo = outcome.HandNo;
    // The inner choice yields a std::string, which makes the + a concatenation and not pointer
    // arithmetic.
    AddLogEntry(outcome.Ok ? Operation.SuccessEntry + (Operation.SuccessEntryShowsHandNo ? outcome.HandNo : "")
                           : Operation.FailureEntry);
    // Without detailed answers these fields stay empty, and GetXml then leaves out their elements.
    if (settings.DetailedAnswer) {
        response.RequestID = requestId;
        response.Reason = ReasonToken(outcome.Reason);
        response.ReasonText = ReasonText(
            outcome.Reason, settings.AnswersInEnglish() ? TAnswerLanguage::English : TAnswerLanguage::Chinese,
            outcome.ReaderStatus);
        if (HandRepeat)
            response.AnsweredAt = AnswerTimeText(std::chrono::system_clock::now());
    }
}

template <const THandOperation& Operation>
void AnswerHand(const TRequestDocument& request, TPeerConnection& peer, hand::TResponse& response)
{
    THandRequest handRequest;
    handRequest.Operation = Operation.Kind;
    handRequest.RequestId = RequestIdOf(request);
    handRequest.Peer = peer.PeerAddress();
    handRequest.WaitForTag = Settings().WaitForTag();
    // Holds peer by reference, so the connection must outlive the run; a wait for a tag asks this
    // before each pause and again before each retry.
    handRequest.RequesterGone = [&peer] { return peer.RequesterGone(AnswerStart()); };
    const TRepeatResult result = AnswerOnce(TRepeatChannel::Pms, handRequest.RequestId, handRequest,
                                            [&response](const THandRequest& run) -> std::optional<TAnsweredOperation> {
                                                // This has already logged the reason and recorded
                                                // the outcome, so FillAnswer's log entry follows the
                                                // reason's.
                                                const THandOutcome outcome = RunHandOperation(run);
                                                FillAnswer<Operation>(outcome, run.RequestId, response);
                                                // Its connection closes without an answer: the requester has
                                                // gone, or the program stops; nothing to remember.
                                                response.Withheld = IsAbandoned(outcome.Reason);
                                                if (response.Withheld)
                                                    return std::nullopt;
                                                // Made is still empty here, so GetXml builds the
                                                // text from the fields FillAnswer has just set;
                                                // filling must come first.
                                                return TAnsweredOperation{outcome, {0, response.GetXml()}};
                                            });
    // A reused ID gets a failure without a hand number, and Made stays empty so that GetXml builds
    // it from the fields. Its reason reaches the requester only in a detailed answer.
    if (result.Verdict == TRepeatVerdict::Reused)
        FillAnswer<Operation>({false, "", THandReason::RequestIdReused, 0}, handRequest.RequestId, response);
    else
        response.Made = result.Answer.Bytes;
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
    if (!Made.empty())
        return Made;
    std::string ownElements = XmlTextElement("HandNo", HandNo);
    // Reason decides for both elements: a ReasonText without a Reason would not be sent.
    if (!Reason.empty())
        ownElements += XmlTextElement("Reason", Reason) + XmlTextElement("ReasonText", ReasonText);
    if (!AnsweredAt.empty())
        ownElements += XmlTextElement("AnsweredAt", AnsweredAt);
    return AnswerXml(*this, ownElements);
}

// The handler holds no state of its own; what requests share lies in globals such as ServerOption
// and HandRepeat.
void THandMessageHandler::HandleMessage(TPeerConnection& connection, const std::string& request)
{
    AnswerRequest(connection, request, HandOperations, TAnswerLogging::EachStep);
}
