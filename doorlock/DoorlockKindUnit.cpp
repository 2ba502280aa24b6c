/*
 * Binds the door-lock kind to its port option, its message handler and the slot of its device, as
 * constant data.
 */
#include "doorlock/DoorlockKindUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"

const TKindDescriptor DoorlockKind = {
    .Kind = ikDoorlock,
    .Title = "星桥云门锁接口",
    .Port = &TSysOption::DoorlockPortNo,
    .StartLine = "门锁接口监听服务器已经启动...",
    .Serve = ServeWithFreshHandler<TDoorlockMessageHandler>,
    .MayKeepConnection = true,
    .Device = DeviceSlotOf<Doorlock>(),
};
