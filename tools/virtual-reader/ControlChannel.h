// The virtual reader's line-based control commands (standard input of the program).
#pragma once
#include <string>

#include "tools/virtual-reader/VirtualReader.h"

namespace kx720 {

class ControlChannel {
public:
    explicit ControlChannel(VirtualReader& reader);
    // Carries out one command line; returns the answer to print ("ok", a state dump, or "error: ...").
    std::string Execute(const std::string& line);
    // True after "quit".
    bool QuitRequested() const { return FQuit; }

private:
    VirtualReader& FReader;
    bool FQuit = false;
};

}  // namespace kx720
