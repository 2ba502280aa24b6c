/*
 * Ties the request server to the current InterfaceKind: StartServer takes the port from that
 * kind's descriptor, and each request looks the kind up again to find its handler.
 */
#include "host/InterfaceServerUnit.h"

#include <utility>

#include "admin/ServerOptionUnit.h"
#include "admin/SysOptionUnit.h"
#include "host/ProgramKindsUnit.h"
#include "interface/GlobalsUnit.h"
#include "admin/LogFileUnit.h"
#include "server/RequestEntryUnit.h"

namespace {

constexpr const char* StopLine = "接口监听服务器已经停止。";

}  // namespace

bool HandleRequestOfCurrentKind(TPeerConnection& peer, const std::string& bytes)
{
    return ServeKindRequest(FindProgramKind(InterfaceKind), peer, bytes);
}

TInterfaceServer::TInterfaceServer(TLineSink sink)
    : FSink(std::move(sink))
    , FServer(HandleRequestOfCurrentKind, AddLogEntry)
{
}

void TInterfaceServer::StartServer()
{
    const TKindDescriptor* kind = FindProgramKind(InterfaceKind);
    if (!kind)
        return;
    FSink(kind->StartLine);
    FServer.Activate(SysOption->*kind->Port, ServerOption ? *ServerOption : TServerOption());
}

void TInterfaceServer::StopServer()
{
    // Set before Deactivate, which waits for the connection threads: one still waiting for a tag
    // would hold up the stop.
    SetServerStopping(true);
    FServer.Deactivate();
    FSink(StopLine);
}
