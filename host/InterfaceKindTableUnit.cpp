/*
 * Keeps one constant row per interface kind and finds a row by comparing its Kind, so the order of
 * the rows does not matter. Callers reach a kind's port, handler and device through the row's
 * pointers instead of a switch over kinds.
 */
#include "host/InterfaceKindTableUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "hand/BaseHandUnit.h"
#include "hand/HandMessageHandlerUnit.h"
#include "member/BaseMemberUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "police/BasePoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"

namespace {

template <typename THandler>
void Serve(TPeerConnection& peer, const std::string& request)
{
    // The handler lives for this one call, so nothing held in its own members carries over to the
    // next request.
    THandler().HandleMessage(peer, request);
}

// The device lambdas read their global at each call, so a device installed after start-up is still
// found.
const TInterfaceKindRow InterfaceKinds[] = {
    {ikDoorlock, "星桥云门锁接口", &TSysOption::DoorlockPortNo, "门锁接口监听服务器已经启动...",
     Serve<TDoorlockMessageHandler>, true, []() -> TKindDevice* { return Doorlock; }},
    {ikPolice, "星桥云公安接口", &TSysOption::PolicePortNo, "公安接口监听服务器已经启动...",
     Serve<TPoliceMessageHandler>, false, []() -> TKindDevice* { return Police; }},
    {ikMember, "星桥云会员卡接口", &TSysOption::MemberPortNo, "会员卡接口监听服务器已经启动...",
     Serve<TMemberMessageHandler>, false, []() -> TKindDevice* { return Member; }},
    {ikHand, "星桥云手牌接口", &TSysOption::HandPortNo, "手牌接口监听服务器已经启动...", Serve<THandMessageHandler>,
     false, []() -> TKindDevice* { return Hand; }},
};

}  // namespace

const TInterfaceKindRow* FindInterfaceKind(int32_t kind)
{
    for (const TInterfaceKindRow& row : InterfaceKinds)
        if (row.Kind == kind)
            return &row;
    return nullptr;
}
