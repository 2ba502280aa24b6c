#pragma once
#include <optional>
#include <string>
#include <vector>

// What the operating system shows of the reader, asked without the reader library: the reader devices present,
// whether a device node opens, whether a virtual reader's address takes a connection. One implementation per
// platform: ReaderPresenceUnitLinux.cpp (sysfs, hidraw nodes, sockets).

// One reader the machine shows: its names (the stable ones first) and its node.
struct TPresentReader {
    std::vector<std::string> Names;
    std::string Node;
};

// Where the reader devices are looked for: the system's own places, or a tree a test lays out as the system
// does. Linux: the hidraw classes (normally /sys/class/hidraw) and the device nodes (normally /dev).
struct TDeviceTree {
    std::string Classes;
    std::string Nodes;
};

// The system's own places.
TDeviceTree SystemDeviceTree();

// Every device in tree that is the reader (on USB, with the ids of reader/shared/ReaderUsbIds.h), in the
// system's numbering.
std::vector<TPresentReader> PresentReaders(const TDeviceTree& tree = SystemDeviceTree());

// How an attempt to reach a reader went.
struct TReaderReach {
    enum class TState { NotFound, Unopenable, Openable };
    TState State;
    // The system's reason when Unopenable.
    std::string Reason = {};
};

// node opened for reading and writing and closed again: Openable, else Unopenable with the system's reason.
TReaderReach OpenReaderNode(const std::string& node);

// The virtual reader at address (tcp:HOST:PORT, or a Unix socket's path where the system has them) connected
// within limitMs and closed again: NotFound when nobody is there; Openable also when it is there but takes
// nobody now. Nothing when address is a tcp: text that is no tcp:HOST:PORT with a numeric IPv4 host.
std::optional<TReaderReach> ConnectVirtualReader(const std::string& address, int limitMs);
