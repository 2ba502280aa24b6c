#include "reader/src/CommandSteps.h"

namespace kx720 {

int32_t SendCommand(uint8_t code, const CallerBytes* sent, CallerBytes* received, int firstReplyByte, ReplyCheck check)
{
    SetCommand(code);
    if (sent)
        SetCommandBytes(2, *sent);
    Exchange();
    if (received)
        TakeReplyBytes(firstReplyByte, *received);
    return check(code);
}

int32_t LoginCommand(uint8_t code, const CallerBytes* sent, CallerBytes* received, int firstReplyByte, ReplyCheck check)
{
    ReaderClosedOnReturn closed;
    if (int32_t login = LoginCard(); login != KX720_RC_OK)
        return login;
    return SendCommand(code, sent, received, firstReplyByte, check);
}

}  // namespace kx720
