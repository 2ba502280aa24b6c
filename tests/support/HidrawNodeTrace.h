// Watches this process's opens and closes of emulated hidraw nodes. It defines open and close, which every
// library in the program then calls through: it counts first opens (those the kernel driver's open would
// run for), and gives each new descriptor an empty input queue as hidraw does, where the emulation's pty
// shares one queue among all descriptors of a node.
#pragma once
#include <string>

namespace kx720 {

// Opens of node ("/dev/hidrawN") made while no descriptor on it was open, since the program started.
int FirstOpens(const std::string& node);
// Descriptors on node open now.
int OpenDescriptors(const std::string& node);

}  // namespace kx720
