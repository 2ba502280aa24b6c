/*
 * Forms the part of an answer that the kinds share: a success flag becomes a result code, and the
 * code becomes the text of an element placed before the kind's own.
 */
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

std::string AnswerXml(const TAnswerEnvelope& envelope, const std::string& ownElements)
{
    return XmlParentElement("DoorResponse", XmlTextElement("RequestID", envelope.RequestID) +
                                                XmlTextElement("ResultCode", ResultCodeText(envelope.ResultCode)) +
                                                XmlTextElement("ResultMessage", envelope.ResultMessage) + ownElements);
}
