#pragma once
#include <string>
#include <vector>

#include "hand/ReaderPresenceUnit.h"

// What the machine shows of the reader, found out without the reader library, so that an installer
// learns why the reader could not be opened (a missing udev rule looks like no reader at all otherwise).
struct TReaderProbe {
    using TState = TReaderReach::TState;
    TState State = TState::NotFound;
    // The virtual reader's socket or tcp: address, or the /dev/hidrawN node looked at; empty when nothing was found.
    std::string Device;
    // The system's reason when Unopenable.
    std::string Reason;
    // The reader asked for ([Reader] Device); "" for the first one found.
    std::string Chosen = {};
    // The readers present, by their first names, when the one chosen is not among them.
    std::vector<std::string> Present = {};
    // The names of the reader found (a virtual reader's: its address).
    std::vector<std::string> Names = {};
};

// True when the reader name chosen ([Reader] Device; "" the first) names this reader; only the first of
// readers is chosen by "".
bool Chooses(const std::string& chosen, const TPresentReader& reader, const std::vector<TPresentReader>& readers);

// With KX720_VIRTUAL_READER set, or chosen naming a virtual reader: that Unix socket or tcp:HOST:PORT address
// (read as the reader library reads it), connected and closed again. Otherwise ProbeReaderIn the system's
// own device tree.
TReaderProbe ProbeReader(const std::string& chosen);
// The reader chosen names among the PresentReaders of tree, opened read/write and closed again.
TReaderProbe ProbeReaderIn(const TDeviceTree& tree, const std::string& chosen = "");

// The virtual reader the program uses instead of hardware, as the reader library chooses it: the one chosen
// ([Reader] Device) names when it is a virtual reader's address, else KX720_VIRTUAL_READER's; "" for hardware.
std::string VirtualReaderAddress(const std::string& chosen);
// True when VirtualReaderAddress(chosen) names one: the reader is the virtual reader, not hardware.
bool VirtualReaderInUse(const std::string& chosen);

// While the reader is a virtual reader, one line saying that the virtual reader there stands in for the reader
// hardware, and what chose it; empty otherwise. A start shows it as a warning and logs it, a check shows it.
std::string VirtualReaderNotice(const std::string& chosen);

// "a, b, c".
std::string JoinedNames(const std::vector<std::string>& names);

// One line for an installer saying what the probe found and what to do about it.
std::string ReaderProbeText(const TReaderProbe& probe);
