#include "host/MessageDispatchUnit.h"

#include "admin/LogFileUnit.h"
#include "host/ProgramKindsUnit.h"
#include "interface/GlobalsUnit.h"
#include "interface/MessageEnvelopeUnit.h"
#include "interface/Utf8DecoderUnit.h"

bool HandleRequestOfCurrentKind(TPeerConnection& peer, const std::string& bytes)
{
    const TKindDescriptor* kind = FindProgramKind(InterfaceKind);
    if (!kind)
        return false;  // no handler: the connection closes without a response
    if (peer.FirstRequest() && !peer.PeerName().empty())
        AddLogEntry(PeerEntry + peer.PeerName());
    const std::string request = DecodeUtf8(bytes);
    if (request.empty() && !bytes.empty()) {
        // Ill-formed: as an empty text it would be refused by every parsing handler; the log keeps what came.
        LogRequest(bytes);
        return false;
    }
    kind->Serve(peer, request);
    return kind->MayKeepConnection && KeepConnection;
}
