#include "host/WindowPlugInUnit.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "common/TranslationUnit.h"
#include "common/VisibleMessageUnit.h"

std::string WindowPlugInPath(const std::string& executableDir, const std::string& installDir)
{
    const std::string beside = executableDir + WindowPlugInName;
    if (std::filesystem::exists(beside))
        return beside;
    return (std::filesystem::path(executableDir) / installDir / WindowPlugInName).lexically_normal().string();
}

int RunWindowPlugIn(const std::string& plugInPath, const std::string& dataDir, int argc, char** argv, std::ostream& err)
{
    // RTLD_NOW: a plug-in that does not fit this executable fails here, with the loader's reason, and not in
    // the middle of a run. It is never unloaded: Qt does not expect to be.
    void* plugIn = ::dlopen(plugInPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* runWindow = plugIn ? reinterpret_cast<TRunWindowEntry*>(::dlsym(plugIn, RunWindowEntryName)) : nullptr;
    if (!runWindow) {
        const char* reason = ::dlerror();
        PrintLine(err,
                  "kx720hand: " +
                      Format(Tr("the window cannot be loaded (install the package %1, or run with --headless): %2"),
                             WindowPlugInPackage, reason ? reason : plugInPath.c_str()));
        return WindowPlugInMissingExitCode;
    }
    return runWindow(dataDir.c_str(), argc, argv);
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
