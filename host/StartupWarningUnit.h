#pragma once
#include <string>
#include <vector>

// A start-up problem that does not stop the program, with the part of the installation it concerns.
struct TStartupWarning {
    // Register: the hand register could not be written (while the program runs), or is not kept at all (its
    // journal refused at start).
    enum class TKind { Option, DataDirectory, RecordStore, VirtualReader, Reader, Register, Http };
    TKind Kind;
    // One line for the installer.
    std::string Text;
    bool operator==(const TStartupWarning&) const = default;
};

// The warnings in a few words for the window's status bar, in the messages' language, for example
// "2 configuration warnings, reader unavailable": Option.ini warnings counted, the other kinds named once.
// "" when there are none.
std::string StartupWarningSummary(const std::vector<TStartupWarning>& warnings);
