/*
 * Describes the member-card kind as constant data, tying its port option and message handler to
 * its device slot.
 */
#include "member/MemberKindUnit.h"

#include "member/BaseMemberUnit.h"
#include "member/MemberMessageHandlerUnit.h"

const TKindDescriptor MemberKind = {
    .Kind = ikMember,
    .Title = "星桥云会员卡接口",
    .Port = &TSysOption::MemberPortNo,
    .StartLine = "会员卡接口监听服务器已经启动...",
    .Serve = ServeWithFreshHandler<TMemberMessageHandler>,
    .MayKeepConnection = false,
    .Device = DeviceSlotOf<Member>(),
};
