#pragma once
#include <string>

// What the command line asks for.
struct TCommandLine {
    enum class TMode { Window, Headless, Check, Help, Version };
    TMode Mode = TMode::Window;
    // Directory of Option.ini and the log files, with a trailing '/'; empty when not given.
    std::string DataDir;
    // The data directory is the user's own (see UserDataDirectory).
    bool UserDataDir = false;
};

// Reads "--headless", "--check", "--data-dir DIR" (or "--data-dir=DIR"), "--user-data-dir", "--help",
// "--version".
// Throws std::invalid_argument naming an unknown or incomplete argument, in the messages' language.
TCommandLine ParseCommandLine(int argc, const char* const* argv);

// The usage text in the messages' language, ending with a line break.
std::string UsageText();
