#include "host/MessageDispatchUnit.h"

#include "host/ProgramKindsUnit.h"
#include "interface/GlobalsUnit.h"

bool HandleRequestOfCurrentKind(TPeerConnection& peer, const std::string& request)
{
    const TKindDescriptor* kind = FindProgramKind(InterfaceKind);
    if (!kind)
        return false;  // no handler: the connection closes without a response
    kind->Serve(peer, request);
    return kind->MayKeepConnection && KeepConnection;
}
