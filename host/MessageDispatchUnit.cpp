#include "host/MessageDispatchUnit.h"

#include "hand/HandMessageHandlerUnit.h"
#include "host/GlobalsUnit.h"

bool HandleRequestOfCurrentKind(TPeerConnection& peer, const std::string& request)
{
    switch (InterfaceKind) {
    case ikHand:
        THandMessageHandler().HandleMessage(peer, request);
        return false;
    default:
        return false;   // no handler: the connection closes without a response
    }
}
