#include "interface/AnswerEnvelopeUnit.h"

const char* ResultCodeText(TResultCode code)
{
    switch (code) {
    case TResultCode::Success:
        return "200";
    case TResultCode::Failure:
        return "500";
    case TResultCode::None:
        // None falls through to the empty text, so an unfilled envelope still gets its ResultCode
        // element.
        break;
    }
    return "";
}

TResultCode ResultCodeFor(bool succeeded)
{
    return succeeded ? TResultCode::Success : TResultCode::Failure;
}

namespace {

constexpr const char* AnswerRoot = "DoorResponse";

}  // namespace

std::string AnswerXml(const TAnswerEnvelope& envelope, const std::string& ownElements)
{
    return XmlParentElement(AnswerRoot, XmlTextElement("RequestID", envelope.RequestID) +
                                            XmlTextElement("ResultCode", ResultCodeText(envelope.ResultCode)) +
                                            XmlTextElement("ResultMessage", envelope.ResultMessage) + ownElements);
}

std::string_view AnswerStart()
{
    static const std::string start =
        XmlParentElement(AnswerRoot, "").substr(0, std::string_view(AnswerRoot).size() + 2);
    return start;
}
