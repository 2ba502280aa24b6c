#include "police/PoliceMessageHandlerUnit.h"

#include <memory>

#include "interface/TextValueUnit.h"
#include "interface/MessageEnvelopeUnit.h"
#include "police/BasePoliceUnit.h"

std::string GetGuestXml(const TGuestInfo& guest)
{
    // Widened to 64 bits before the addition, so a GenderID of 2147483647 gives 2147483648 instead
    // of overflowing.
    const int64_t salutationId = int64_t{TextToInt32(guest.GenderID)} + 1;
    return XmlParentElement(
        "Guest",
        XmlTextElement("RoomNo", guest.RoomNo) + XmlTextElement("EnterTime", guest.EnterTime) +
            XmlTextElement("IdCardTypeID", "11") + XmlTextElement("IdCardNo", guest.IdCardNo) +
            XmlTextElement("Name", guest.Name) + XmlTextElement("Nationality", guest.Nationality) +
            XmlTextElement("GenderID", guest.GenderID) + XmlTextElement("SalutationID", std::to_string(salutationId)) +
            XmlTextElement("CountryCode", guest.CountryCode) + XmlTextElement("ProvinceCode", guest.ProvinceCode) +
            XmlTextElement("Address", guest.Address) + XmlTextElement("Birthday", guest.Birthday));
}

void TPoliceMessageHandler::HandleMessage(TPeerConnection& connection, const std::string& request)
{
    LogRequest(request);
    const std::shared_ptr<const TGuestInfo> guest = Police ? Police->GetGuest() : nullptr;
    SendResponse(connection, guest.get());
}

void TPoliceMessageHandler::SendResponse(TPeerConnection& connection, const TGuestInfo* guest)
{
    const std::string response = XmlParentElement("PoliceResponse", guest ? GetGuestXml(*guest) : "");
    LogResponse("返回结果: \r\n", response);
    // The answer depends on no request, so a PMS that has gone misses nothing worth logging.
    WriteResponseOrIgnore(connection, response);
}
