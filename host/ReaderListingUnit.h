#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "hand/ReaderProbeUnit.h"

// An instance of the server: its data directory and the reader its Option.ini chooses ([Reader] Device).
struct TReaderInstance {
    std::string DataDir;
    std::string Device;
};

// The instances under dataDir: dataDir itself and each directory in it that holds an Option.ini (the
// template unit's /var/lib/kx720hand/NAME); dataDir counts without an Option.ini only when no directory in it
// has one.
std::vector<TReaderInstance> InstancesUnder(const std::string& dataDir);

// One line per reader: its names, its node, and the instances that claim it or "unclaimed"; then one line per
// instance whose reader is not there; "no KX720 reader ... found" when none is.
void PrintReaderListing(const std::vector<TPresentReader>& readers, const std::vector<TReaderInstance>& instances,
                        std::ostream& out);

// --list-readers: the readers of this machine and the instances under dataDir. With KX720_VIRTUAL_READER set,
// a note says that the server would use the virtual reader. Returns 0.
int RunReaderListing(const std::string& dataDir, std::ostream& out);
