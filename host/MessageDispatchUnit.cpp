#include "host/MessageDispatchUnit.h"

#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "hand/HandMessageHandlerUnit.h"
#include "interface/GlobalsUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "police/PoliceMessageHandlerUnit.h"

bool HandleRequestOfCurrentKind(TPeerConnection& peer, const std::string& request)
{
    switch (InterfaceKind) {
    case ikDoorlock:
        TDoorlockMessageHandler().HandleMessage(peer, request);
        return KeepConnection;
    case ikPolice:
        TPoliceMessageHandler().HandleMessage(peer, request);
        return false;
    case ikMember:
        TMemberMessageHandler().HandleMessage(peer, request);
        return false;
    case ikHand:
        THandMessageHandler().HandleMessage(peer, request);
        return false;
    default:
        return false;   // no handler: the connection closes without a response
    }
}
