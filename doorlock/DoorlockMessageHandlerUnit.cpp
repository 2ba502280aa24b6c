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

}  // namespace

std::string doorlock::TResponse::GetXml() const
{
    return XmlParentElement("DoorResponse", XmlTextElement("RequestID", RequestID) +
                                                XmlTextElement("ResultCode", ResultCode) +
                                                XmlTextElement("ResultMessage", ResultMessage) +
                                                XmlTextElement("CardNo", std::to_string(CardNo)));
}

void TDoorlockMessageHandler::HandleMessage(TPeerConnection& thread, const std::string& request)
{
    LogRequest(request);
    const TRequestDocument document(request);
    const std::string operationName = document.OperationName();
    AddLogEntry(ExecutingEntry);
    doorlock::TResponse response;
    int64_t cardNo = 0;
    if (operationName == "IssueCard") {
        std::string roomNo;
        const bool issued = DoIssueCard(document, cardNo, roomNo);
        response.ResultCode = issued ? "200" : "500";
        response.ResultMessage = issued ? "发卡成功" : "发卡失败";
        response.CardNo = cardNo;
        AddLogEntry("房间(" + roomNo + (issued ? ")发卡成功" : ")发卡失败"));
        SendResponse(thread, response);
    } else if (operationName == "ReadCard") {
        if (DoReadCard(cardNo)) {
            response.ResultCode = "200";
            response.ResultMessage = "读卡成功";
            response.CardNo = cardNo;
            AddLogEntry("读卡成功，卡号为：" + std::to_string(cardNo));
        } else {
            response.ResultCode = "500";
            response.ResultMessage = "读卡失败";
            AddLogEntry("读卡失败");
        }
        SendResponse(thread, response);
    } else if (operationName == "EraseCard") {
        const bool erased = DoEraseCard();
        response.ResultCode = erased ? "200" : "500";
        response.ResultMessage = erased ? "注销卡成功 " : "注销卡失败 ";
        AddLogEntry(erased ? "注销卡成功" : "注销卡失败");
        SendResponse(thread, response);
    }
    LogResponse(ReturnedEntry, response.GetXml());
    AddLogEntry(CompletedEntry);
}

void TDoorlockMessageHandler::SendResponse(TPeerConnection& thread, const doorlock::TResponse& response)
{
    WriteResponseOrLog(thread, response.GetXml());
}

bool TDoorlockMessageHandler::DoIssueCard(const TRequestDocument& request, int64_t& cardNo, std::string& roomNo)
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
    roomNo = issue.RoomNo;
    return IssueDoorCard(issue, cardNo);
}

bool TDoorlockMessageHandler::DoReadCard(int64_t& cardNo)
{
    return Doorlock && Doorlock->ReadCard(cardNo);
}

bool TDoorlockMessageHandler::DoEraseCard()
{
    return Doorlock && Doorlock->EraseCard();
}
