#pragma once
#include <string>

// What the command line asks for.
struct TCommandLine {
    // TagsOut, Register: print the tags out or the hand register and exit. ListReaders: print the readers
    // present and the instances that claim them, and exit.
    enum class TMode { Window, Headless, Check, Help, Version, TagsOut, Register, ListReaders };
    TMode Mode = TMode::Window;
    // --since: "yyyy-mm-dd", or "" for every row.
    std::string Since;
    // --hand: eight upper-case hexadecimal digits, or "" for every tag.
    std::string HandNo;
    // --csv: CSV instead of a table.
    bool Csv = false;
    // Directory of Option.ini and the log files, with a trailing '/'; empty when not given.
    std::string DataDir;
    // The data directory is the user's own (see UserDataDirectory).
    bool UserDataDir = false;
};

// Reads "--headless", "--check", "--data-dir DIR" (or "--data-dir=DIR"), "--user-data-dir", "--help",
// "--version", "--list-readers", "--tags-out" and "--register" with "--since DATE", "--hand NUMBER" (--register only)
// and "--csv" (each also as "--option=VALUE"). Throws std::invalid_argument naming an unknown or incomplete argument,
// in the messages' language.
TCommandLine ParseCommandLine(int argc, const char* const* argv);

// The usage text in the messages' language, ending with a line break.
std::string UsageText();
