#include "host/WindowPlugInUnit.h"

#include <dlfcn.h>

#include <cstdlib>

const char* const WindowPlugInName = "libkx720desk.so";

TRunWindowEntry* LoadWindowEntry(const std::string& plugInPath, std::string& reason)
{
    // RTLD_NOW: a plug-in that does not fit this executable fails here, with the loader's reason, and not in
    // the middle of a run. It is never unloaded: Qt does not expect to be.
    void* plugIn = ::dlopen(plugInPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* runWindow = plugIn ? reinterpret_cast<TRunWindowEntry*>(::dlsym(plugIn, RunWindowEntryName)) : nullptr;
    if (!runWindow) {
        const char* loaderReason = ::dlerror();
        reason = loaderReason ? loaderReason : plugInPath;
    }
    return runWindow;
}

bool DisplayAvailable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}
