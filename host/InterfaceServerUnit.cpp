#include "host/InterfaceServerUnit.h"

#include <utility>

#include "admin/SysOptionUnit.h"
#include "interface/GlobalsUnit.h"
#include "host/MessageDispatchUnit.h"
#include "interface/MessageEnvelopeUnit.h"

namespace {

struct TKindListener {
    int32_t TSysOption::*Port;
    const char* StartLine;
};

// Indexed by InterfaceKind - 1.
const TKindListener KindListeners[] = {
    {&TSysOption::DoorlockPortNo, "门锁接口监听服务器已经启动..."},
    {&TSysOption::PolicePortNo, "公安接口监听服务器已经启动..."},
    {&TSysOption::MemberPortNo, "会员卡接口监听服务器已经启动..."},
    {&TSysOption::HandPortNo, "手牌接口监听服务器已经启动..."},
};

constexpr const char* StopLine = "接口监听服务器已经停止。";

} // namespace

TInterfaceServer::TInterfaceServer(TLineSink sink)
    : FSink(std::move(sink)), FServer(HandleRequestOfCurrentKind, AddLogEntry)
{
}

void TInterfaceServer::StartServer()
{
    if (InterfaceKind < ikDoorlock || InterfaceKind > ikHand)
        return;
    const TKindListener& listener = KindListeners[InterfaceKind - 1];
    FSink(listener.StartLine);
    FServer.Activate(SysOption->*listener.Port);
}

void TInterfaceServer::StopServer()
{
    FServer.Deactivate();
    FSink(StopLine);
}
