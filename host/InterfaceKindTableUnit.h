#pragma once
#include <cstdint>
#include <string>

#include "admin/SysOptionUnit.h"
#include "interface/GlobalsUnit.h"
#include "interface/KindDeviceUnit.h"
#include "interface/PeerConnectionUnit.h"

// What the host knows of one interface kind; adding a kind is adding its row.
struct TInterfaceKindRow {
    TInterfaceKind Kind;
    // The main window's title and the caption of the program's boxes.
    const char* Title;
    // The option holding the kind's listening port.
    int32_t TSysOption::*Port;
    // The log pane's line when the kind's server starts.
    const char* StartLine;
    // Serves one request with a fresh handler of the kind.
    void (*Serve)(TPeerConnection& peer, const std::string& request);
    // True when the handler may keep its connection open through KeepConnection.
    bool MayKeepConnection;
    // The kind's installed device, or null.
    TKindDevice* (*Device)();
};

// The row of kind, or null for a value outside 1 to 4.
const TInterfaceKindRow* FindInterfaceKind(int32_t kind);
