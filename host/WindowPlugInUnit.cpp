/*
 * Finds the window's plug-in on disk, loads its entry and returns that entry's exit code, or
 * reports why it could not be loaded.
 */
#include "host/WindowPlugInUnit.h"

#include <filesystem>

#include "common/TranslationUnit.h"
#include "common/VisibleMessageUnit.h"

std::string WindowPlugInPath(const std::string& executableDir, const std::string& installDir)
{
    // Joined as plain text, so executableDir must end with a slash.
    const std::string beside = executableDir + WindowPlugInName;
    if (std::filesystem::exists(beside))
        return beside;
    // Folds ".." by text alone: /usr/bin/ with ../lib/x gives /usr/lib/x/ and the name, whether or
    // not it exists.
    return (std::filesystem::path(executableDir) / installDir / WindowPlugInName).lexically_normal().string();
}

int RunWindowPlugIn(const std::string& plugInPath, const std::string& dataDir, int argc, char** argv, std::ostream& err)
{
    std::string reason;
    TRunWindowEntry* runWindow = LoadWindowEntry(plugInPath, reason);
    if (!runWindow) {
        PrintLine(err,
                  "kx720hand: " +
                      Format(Tr("the window cannot be loaded (install the package %1, or run with --headless): %2"),
                             WindowPlugInPackage, reason));
        return WindowPlugInMissingExitCode;
    }
    return runWindow(dataDir.c_str(), argc, argv);
}
