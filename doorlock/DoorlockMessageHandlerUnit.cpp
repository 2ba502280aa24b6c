#include "doorlock/DoorlockMessageHandlerUnit.h"

#include "admin/SysOptionUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DateTimeUnit.h"
#include "doorlock/DoorCardIssueUnit.h"
#include "interface/TextValueUnit.h"
#include "interface/GlobalsUnit.h"
#include "interface/MessageEnvelopeUnit.h"

namespace {

// Two children read as one "date time" text.
double ChildDateTime(const TRequestDocument& request, size_t datePosition)
{
    return DateTimeFromText(request.ChildText(datePosition) + " " + request.ChildText(datePosition + 1));
}

// Reads the IssueCard children, sets KeepConnection from child 11 when there is one, applies SysOption's
// delays and issues the card (IssueDoorCard); throws before any of that when a child is missing or a
// date-time does not convert. The card number is answered whatever the outcome.
void IssueCard(const TRequestDocument& request, TPeerConnection&, doorlock::TResponse& response)
{
    TDoorCardIssue issue;
    issue.RegisterId = request.ChildText(1);
    issue.BuildingCode = request.ChildText(2);
    issue.FloorCode = request.ChildText(3);
    issue.RoomNo = request.ChildText(4);
    issue.GuestName = request.ChildText(5);
    issue.BeginTime = SubtractMinutes(ChildDateTime(request, 6), SysOption->DelayMinutes);
    issue.EndTime = AddMinutes(ChildDateTime(request, 8), SysOption->DelayMinutes2);
    issue.IsCopy = TextToBoolDef(request.ChildText(10), false);
    if (request.HasChild(11))
        KeepConnection = TextToBoolDef(request.ChildText(11), false);
    int64_t cardNo = 0;
    const bool issued = IssueDoorCard(issue, cardNo);
    response.ResultCode = ResultCodeFor(issued);
    response.ResultMessage = issued ? "发卡成功" : "发卡失败";
    response.CardNo = cardNo;
    AddLogEntry("房间(" + issue.RoomNo + (issued ? ")发卡成功" : ")发卡失败"));
}

// Doorlock's result, failing when no device is installed; the card number is answered only for a card read.
void ReadCard(const TRequestDocument&, TPeerConnection&, doorlock::TResponse& response)
{
    int64_t cardNo = 0;
    if (Doorlock && Doorlock->ReadCard(cardNo)) {
        response.ResultCode = TResultCode::Success;
        response.ResultMessage = "读卡成功";
        response.CardNo = cardNo;
        AddLogEntry("读卡成功，卡号为：" + std::to_string(cardNo));
    } else {
        response.ResultCode = TResultCode::Failure;
        response.ResultMessage = "读卡失败";
        AddLogEntry("读卡失败");
    }
}

// Doorlock's result, failing when no device is installed.
void EraseCard(const TRequestDocument&, TPeerConnection&, doorlock::TResponse& response)
{
    const bool erased = Doorlock && Doorlock->EraseCard();
    response.ResultCode = ResultCodeFor(erased);
    response.ResultMessage = erased ? "注销卡成功 " : "注销卡失败 ";
    AddLogEntry(erased ? "注销卡成功" : "注销卡失败");
}

// In order of comparison.
const TAnswerOperation<doorlock::TResponse> DoorlockOperations[] = {
    {"IssueCard", IssueCard},
    {"ReadCard", ReadCard},
    {"EraseCard", EraseCard},
};

}  // namespace

std::string doorlock::TResponse::GetXml() const
{
    return AnswerXml(*this, XmlTextElement("CardNo", std::to_string(CardNo)));
}

void TDoorlockMessageHandler::HandleMessage(TPeerConnection& connection, const std::string& request)
{
    AnswerRequest(connection, request, DoorlockOperations, TAnswerLogging::EachStep);
}
