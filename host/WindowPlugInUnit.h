#pragma once
#include <ostream>
#include <string>

// The window and every Qt library live in a plug-in, loaded only when the window is asked for, so that the
// server, its checks and its service run without Qt.

// The plug-in's one entry, exported under RunWindowEntryName: the window mode (start-up, the window,
// shutdown). dataDir ends with '/'. Returns the exit code. The plug-in defines no process-wide value of its
// own: it uses the executable's (the executable exports its symbols for it).
using TRunWindowEntry = int(const char* dataDir, int argc, char** argv);
inline constexpr const char* RunWindowEntryName = "kx720_run_window";

// The plug-in's file name on this platform.
extern const char* const WindowPlugInName;

// The Debian package that holds the plug-in, named when it is missing.
inline constexpr const char* WindowPlugInPackage = "kx720hand-desk";

// Exit code when the window is asked for but its plug-in, or a library the plug-in needs, cannot be loaded.
inline constexpr int WindowPlugInMissingExitCode = 3;

// Where the plug-in is looked for: beside the executable (the build tree), else in the private library
// directory of the installation the executable belongs to (installDir, relative to the executable's
// directory). Returns the first file that exists, or the installed one when neither does.
std::string WindowPlugInPath(const std::string& executableDir, const std::string& installDir);

// The entry of the plug-in at plugInPath, loaded for the rest of the process; nullptr when the plug-in or a
// library it needs cannot be loaded, with the loader's reason (or the path) in reason.
TRunWindowEntry* LoadWindowEntry(const std::string& plugInPath, std::string& reason);

// Loads the plug-in from WindowPlugInPath and runs the window mode. When the plug-in or Qt cannot be loaded,
// writes one line to err naming the package to install and the loader's reason, and returns
// WindowPlugInMissingExitCode; it never runs headless instead.
int RunWindowPlugIn(const std::string& plugInPath, const std::string& dataDir, int argc, char** argv,
                    std::ostream& err);

// True when a window can be shown (on Linux: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set).
bool DisplayAvailable();
