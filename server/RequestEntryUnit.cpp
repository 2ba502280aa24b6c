#include "server/RequestEntryUnit.h"

#include "admin/LogFileUnit.h"
#include "interface/GlobalsUnit.h"
#include "interface/MessageEnvelopeUnit.h"
#include "interface/Utf8DecoderUnit.h"

bool ServeKindRequest(const TKindDescriptor* kind, TPeerConnection& peer, const std::string& bytes)
{
    if (!kind)
        return false;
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
