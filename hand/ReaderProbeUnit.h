#pragma once
#include <string>

// What the machine shows of the reader, found out without the reader library, so that an installer
// learns why the reader could not be opened (a missing udev rule looks like no reader at all otherwise).
struct TReaderProbe {
    enum class TState { NotFound, Unopenable, Openable };
    TState State = TState::NotFound;
    // The virtual reader's socket or tcp: address, or the /dev/hidrawN node looked at; empty when nothing was found.
    std::string Device;
    // The system's reason when Unopenable.
    std::string Reason;
};

// With KX720_VIRTUAL_READER set: that Unix socket or tcp:HOST:PORT address (read as the reader library reads it),
// connected and closed again. Otherwise the first hidraw node whose HID id names USB and the reader's ids
// (reader/shared/ReaderUsbIds.h), opened read/write and closed again.
TReaderProbe ProbeReader();
// The same for the hidraw classes under sysClassHidraw (normally /sys/class/hidraw) with nodes in devDir.
TReaderProbe ProbeHidraw(const std::string& sysClassHidraw, const std::string& devDir);

// True when KX720_VIRTUAL_READER is set: the reader is the virtual reader, not hardware.
bool VirtualReaderInUse();

// With KX720_VIRTUAL_READER set, one line saying that the virtual reader there stands in for the reader
// hardware; empty otherwise. A start shows it as a warning and logs it, a check shows it.
std::string VirtualReaderNotice();

// One line for an installer saying what the probe found and what to do about it.
std::string ReaderProbeText(const TReaderProbe& probe);
