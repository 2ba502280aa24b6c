#include "hand/HandMessageHandlerUnit.h"

#include "hand/BaseHandUnit.h"
#include "interface/MessageEnvelopeUnit.h"

namespace {

struct THandOperation {
    const char* Name;
    bool (THandMessageHandler::*DeviceStep)(std::string& handNo);
    const char* SuccessMessage;
    const char* SuccessEntry;
    bool SuccessEntryShowsHandNo;
    const char* FailureMessage;
    const char* FailureEntry;
    bool FailureKeepsHandNo;  // an issue reads the card also when the pairing failed
};

// In order of comparison.
const THandOperation HandOperations[] = {
    {"IssueHand", &THandMessageHandler::IssueHand, "写手牌卡成功", "写手牌卡成功", false, "发手牌卡失败", "发手牌失败",
     true},
    {"ReadHand", &THandMessageHandler::ReadHand, "读手牌卡成功", "读手牌成功，卡号为：", true, "读手牌卡失败",
     "读手牌失败", false},
    {"EraseHand", &THandMessageHandler::EraseHand, "注销手牌成功 ", "注销手牌成功", false, "注销手牌失败 ",
     "注销手牌失败", false},
};

// Stands in for a missing device: a plain TBaseHand fails at once, empties handNo as every device
// does, and neither calls nor logs anything.
TBaseHand NoDevice;

TBaseHand& DeviceOrNone()
{
    return Hand ? *Hand : NoDevice;
}

}  // namespace

std::string hand::TResponse::GetXml() const
{
    return XmlParentElement("DoorResponse",
                            XmlTextElement("RequestID", RequestID) + XmlTextElement("ResultCode", ResultCode) +
                                XmlTextElement("ResultMessage", ResultMessage) + XmlTextElement("HandNo", HandNo));
}

void THandMessageHandler::HandleMessage(TPeerConnection& thread, const std::string& request)
{
    LogRequest(request);
    const TRequestDocument document(request);
    const std::string operationName = document.OperationName();
    AddLogEntry(ExecutingEntry);
    hand::TResponse response;
    for (const THandOperation& operation : HandOperations) {
        if (operationName != operation.Name)
            continue;
        std::string handNo;
        if ((this->*operation.DeviceStep)(handNo)) {
            response.ResultCode = "200";
            response.ResultMessage = operation.SuccessMessage;
            response.HandNo = handNo;
            AddLogEntry(operation.SuccessEntry + (operation.SuccessEntryShowsHandNo ? handNo : ""));
        } else {
            response.ResultCode = "500";
            response.ResultMessage = operation.FailureMessage;
            response.HandNo = operation.FailureKeepsHandNo ? handNo : "";
            AddLogEntry(operation.FailureEntry);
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

bool THandMessageHandler::IssueHand(std::string& handNo)
{
    return DeviceOrNone().IssueHand(handNo);
}

bool THandMessageHandler::ReadHand(std::string& handNo)
{
    return DeviceOrNone().ReadHand(handNo);
}

bool THandMessageHandler::EraseHand(std::string& handNo)
{
    return DeviceOrNone().EraseHand(handNo);
}
