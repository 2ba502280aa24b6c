// The transport under the reader core: moves 20-byte reports and knows nothing of their meaning.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kx720 {

// One HID interface as enumeration reports it.
struct HidInterface {
    std::string path;
    uint16_t vendorId;
    uint16_t productId;
    // The USB port path and the serial number, as in ReaderPlace; "" where the backend cannot tell.
    std::string port = {};
    std::string serial = {};
};

// A backend is a table of operations; the core picks one per open and closes the device with the same one.
struct ReaderBackend {
    // The interfaces present, in the platform's enumeration order.
    std::vector<HidInterface> (*enumerate)();
    // An open device, or nullptr when the path cannot be opened.
    void* (*open)(const std::string& path);
    // Sends one report of ReportSize bytes, byte 0 being the report id; false when it did not go out.
    bool (*write)(void* device, const uint8_t* report);
    // Waits up to timeoutMs for one input report (report id in byte 0) of at most ReportSize bytes.
    // Returns its length, 0 on timeout, -1 when the device is gone.
    int (*read)(void* device, uint8_t* report, int timeoutMs);
    void (*close)(void* device);
};

#ifdef _WIN32
// The HID class driver's interfaces, found through SetupAPI.
const ReaderBackend& WindowsHidBackend();
#else
const ReaderBackend& HidapiBackend();
// A virtual reader on the Unix socket KX720_VIRTUAL_READER names.
const ReaderBackend& VirtualReaderBackend();
#endif
// A virtual reader at the tcp:HOST:PORT KX720_VIRTUAL_READER names.
const ReaderBackend& VirtualReaderTcpBackend();
// The virtual reader's address: the one SelectReader or KX720_READER chose, else what KX720_VIRTUAL_READER
// holds; empty when neither names one.
std::string VirtualReaderAddress();
// True when VirtualReaderAddress names a virtual reader.
bool VirtualReaderRequested();
// Replaces the choice between hidapi and the virtual reader with backend; nullptr restores it. Internal:
// not exported from the shared library.
void InstallBackend(const ReaderBackend* backend);

}  // namespace kx720
