#include "member/MemberMessageHandlerUnit.h"

#include <exception>
#include <utility>

#include "interface/TextValueUnit.h"
#include "interface/MessageEnvelopeUnit.h"
#include "member/BaseMemberUnit.h"

namespace {

// The channel in the child at position: the hotel's own card when the child is absent or no integer.
int32_t ChildChannel(const TRequestDocument& request, std::size_t position)
{
    int32_t channel = HotelMemberChannel;
    if (request.HasChild(position) && !TryTextToInt32(request.ChildText(position), channel))
        channel = HotelMemberChannel;
    return channel;
}

void WriteMemberCard(const TRequestDocument& request, member::TResponse& response)
{
    const std::string cardNo = request.ChildText(1);
    const std::string text2 = request.ChildText(2);
    const std::string text3 = request.ChildText(3);
    const std::string text4 = request.ChildText(4);
    const int32_t channel = ChildChannel(request, 5);
    const bool written = Member && Member->WriteMemberCard(cardNo, text2, text3, text4, channel);
    response.ResultCode = written ? "200" : "500";
    response.ResultMessage = written ? "写卡成功" : "写卡失败";
    response.CardNo = cardNo;
    AddLogEntry((written ? "写卡成功,卡号为:" : "写卡失败,卡号为:") + cardNo);
}

void ReadMemberCard(const TRequestDocument& request, member::TResponse& response)
{
    const bool flag = TextToInt32(request.ChildText(1)) == 1;
    const int32_t channel = ChildChannel(request, 2);
    member::TResponse card;
    if (Member && Member->ReadMemberCard(flag, card.CardNo, card.Password, card.ExpireDate, card.GuestName, card.Score,
                                         channel)) {
        response = std::move(card);
        response.ResultCode = "200";
        response.ResultMessage = "读卡成功";
        AddLogEntry("读卡成功，卡号为：" + response.CardNo);
    } else {
        response.ResultCode = "500";
        response.ResultMessage = "读卡失败";
        AddLogEntry("读卡失败");
    }
}

}  // namespace

std::string member::TResponse::GetXml() const
{
    return XmlParentElement("DoorResponse",
                            XmlTextElement("RequestID", RequestID) + XmlTextElement("ResultCode", ResultCode) +
                                XmlTextElement("ResultMessage", ResultMessage) + XmlTextElement("CardNo", CardNo) +
                                XmlTextElement("ExpireDate", ExpireDate) + XmlTextElement("GuestName", GuestName) +
                                XmlTextElement("Score", Score) + XmlTextElement("Password", Password));
}

void TMemberMessageHandler::HandleMessage(TPeerConnection& thread, const std::string& request)
{
    LogRequest(request);
    const TRequestDocument document(request);
    const std::string operationName = document.OperationName();
    member::TResponse response;
    if (operationName == "WriteMemberCard")
        WriteMemberCard(document, response);
    else if (operationName == "ReadMemberCard")
        ReadMemberCard(document, response);
    else
        return;
    SendResponse(thread, response);
}

void TMemberMessageHandler::SendResponse(TPeerConnection& thread, const member::TResponse& response)
{
    try {
        WriteResponse(thread, response.GetXml());
    } catch (const std::exception&) {
        // The PMS has gone; a member answer that cannot be delivered is not worth a log entry.
    }
}
