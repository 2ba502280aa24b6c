#include "member/MemberMessageHandlerUnit.h"

#include <utility>

#include "interface/TextValueUnit.h"
#include "interface/MessageEnvelopeUnit.h"
#include "member/BaseMemberUnit.h"

namespace {

// The channel in the child at position: the hotel's own card when the child is absent or no integer.
int32_t ChildChannel(const TRequestDocument& request, std::size_t position)
{
    int32_t channel = HotelMemberChannel;
    // An "$0B" child gives channel 11, whereas "abc" gives -1.
    if (request.HasChild(position) && !TryTextToInt32(request.ChildText(position), channel))
        channel = HotelMemberChannel;
    return channel;
}

void WriteMemberCard(const TRequestDocument& request, TPeerConnection&, member::TResponse& response)
{
    // Children 1 to 4 are required: ChildText throws on a missing one, before the device is
    // touched.
    const std::string cardNo = request.ChildText(1);
    const std::string text2 = request.ChildText(2);
    const std::string text3 = request.ChildText(3);
    const std::string text4 = request.ChildText(4);
    const int32_t channel = ChildChannel(request, 5);
    const bool written = Member && Member->WriteMemberCard(cardNo, text2, text3, text4, channel);
    response.ResultCode = ResultCodeFor(written);
    response.ResultMessage = written ? "写卡成功" : "写卡失败";
    response.CardNo = cardNo;
    AddLogEntry((written ? "写卡成功,卡号为:" : "写卡失败,卡号为:") + cardNo);
}

// The card's fields are answered only for a card read.
void ReadMemberCard(const TRequestDocument& request, TPeerConnection&, member::TResponse& response)
{
    // Only the value 1 sets the flag; another integer clears it, and text that is no integer
    // throws EConvertError.
    const bool flag = TextToInt32(request.ChildText(1)) == 1;
    const int32_t channel = ChildChannel(request, 2);
    // The device fills a separate response, so fields left by a failed read never reach the
    // answer.
    member::TResponse card;
    if (Member && Member->ReadMemberCard(flag, card.CardNo, card.Password, card.ExpireDate, card.GuestName, card.Score,
                                         channel)) {
        response = std::move(card);
        // Result code and message are set after the move, which would otherwise overwrite them.
        response.ResultCode = TResultCode::Success;
        response.ResultMessage = "读卡成功";
        AddLogEntry("读卡成功，卡号为：" + response.CardNo);
    } else {
        response.ResultCode = TResultCode::Failure;
        response.ResultMessage = "读卡失败";
        AddLogEntry("读卡失败");
    }
}

// In order of comparison.
const TAnswerOperation<member::TResponse> MemberOperations[] = {
    {"WriteMemberCard", WriteMemberCard},
    {"ReadMemberCard", ReadMemberCard},
};

}  // namespace

std::string member::TResponse::GetXml() const
{
    return AnswerXml(*this, XmlTextElement("CardNo", CardNo) + XmlTextElement("ExpireDate", ExpireDate) +
                                XmlTextElement("GuestName", GuestName) + XmlTextElement("Score", Score) +
                                XmlTextElement("Password", Password));
}

void TMemberMessageHandler::HandleMessage(TPeerConnection& connection, const std::string& request)
{
    AnswerRequest(connection, request, MemberOperations, TAnswerLogging::Quiet);
}
