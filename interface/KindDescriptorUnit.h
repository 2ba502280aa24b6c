#pragma once
#include <cstdint>
#include <string>
#include <type_traits>

#include "admin/SysOptionUnit.h"
#include "interface/GlobalsUnit.h"
#include "interface/KindDeviceUnit.h"
#include "interface/PeerConnectionUnit.h"

// Where a kind's device is installed: the kind's process-wide device pointer, read and put back.
struct TKindDeviceSlot {
    // The installed device, or null.
    TKindDevice* (*Get)();
    // Installs device: null, or a device Get returned (it is of the kind's own device type).
    void (*Put)(TKindDevice* device);
};

// The slot of the process-wide device pointer Global (Hand, Doorlock, ...).
template <auto& Global>
constexpr TKindDeviceSlot DeviceSlotOf()
{
    using TDevice = std::remove_pointer_t<std::remove_reference_t<decltype(Global)>>;
    return {[]() -> TKindDevice* { return Global; },
            [](TKindDevice* device) { Global = static_cast<TDevice*>(device); }};
}

// Serves one request with a fresh handler of type THandler.
template <typename THandler>
void ServeWithFreshHandler(TPeerConnection& peer, const std::string& request)
{
    THandler().HandleMessage(peer, request);
}

// What the host, its listener, the window, the About box, the fuzzer and the tests need of one interface
// kind. Each kind's folder defines its one descriptor (hand/HandKindUnit, ...); host/ProgramKindsUnit
// lists those the program holds.
struct TKindDescriptor {
    TInterfaceKind Kind;
    // The main window's title and the caption of the program's boxes.
    const char* Title;
    // The option holding the kind's listening port.
    int32_t TSysOption::*Port;
    // The log pane's line when the kind's server starts.
    const char* StartLine;
    // Serves one request; ServeWithFreshHandler<the kind's handler>.
    void (*Serve)(TPeerConnection& peer, const std::string& request);
    // True when the handler may keep its connection open through KeepConnection.
    bool MayKeepConnection;
    // DeviceSlotOf<the kind's device pointer>.
    TKindDeviceSlot Device;
};
