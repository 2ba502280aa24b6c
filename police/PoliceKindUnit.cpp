/*
 * Ties the police kind's port option, start line, request handler and device slot together in one
 * constant descriptor.
 */
#include "police/PoliceKindUnit.h"

#include "police/BasePoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"

const TKindDescriptor PoliceKind = {
    .Kind = ikPolice,
    .Title = "星桥云公安接口",
    .Port = &TSysOption::PolicePortNo,
    .StartLine = "公安接口监听服务器已经启动...",
    .Serve = ServeWithFreshHandler<TPoliceMessageHandler>,
    .MayKeepConnection = false,
    .Device = DeviceSlotOf<Police>(),
};
