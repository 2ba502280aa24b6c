/*
 * Describes the hand kind by linking its title, port setting, message handler and the global
 * device pointer Hand.
 */
#include "hand/HandKindUnit.h"

#include "hand/BaseHandUnit.h"
#include "hand/HandMessageHandlerUnit.h"

const TKindDescriptor HandKind = {
    .Kind = ikHand,
    .Title = "星桥云手牌接口",
    .Port = &TSysOption::HandPortNo,
    .StartLine = "手牌接口监听服务器已经启动...",
    .Serve = ServeWithFreshHandler<THandMessageHandler>,
    .MayKeepConnection = false,
    .Device = DeviceSlotOf<Hand>(),
};
