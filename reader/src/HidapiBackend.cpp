// The USB reader through hidapi's hidraw backend. hidraw hands numbered reports over with their id in
// byte 0 in both directions, which is the report layout the core uses.
#include <hidapi/hidapi.h>

#include <cerrno>
#include <chrono>

#include "ReaderBackend.h"
#include "ReaderCore.h"

namespace kx720 {

namespace {

std::vector<HidInterface> EnumerateHid() {
  std::vector<HidInterface> interfaces;
  hid_device_info* all = hid_enumerate(0, 0);  // 0, 0: every HID interface
  // A device without a node comes with a NULL path; it keeps its place in the order but cannot be opened.
  for (const hid_device_info* info = all; info; info = info->next)
    interfaces.push_back({info->path ? info->path : "", info->vendor_id, info->product_id});
  hid_free_enumeration(all);
  return interfaces;
}

void* OpenHid(const std::string& path) { return path.empty() ? nullptr : hid_open_path(path.c_str()); }

bool WriteHid(void* device, const uint8_t* report) {
  return hid_write(static_cast<hid_device*>(device), report, ReportSize) == ReportSize;
}

// hid_read_timeout gives up with -1 (EINTR) when a signal arrives; the reply may still come within the limit.
int ReadHid(void* device, uint8_t* report, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int remainingMs = timeoutMs;
  for (;;) {
    errno = 0;
    const int length = hid_read_timeout(static_cast<hid_device*>(device), report, ReportSize, remainingMs);
    if (length != -1 || errno != EINTR) return length;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    remainingMs = static_cast<int>(left.count());
  }
}

void CloseHid(void* device) { hid_close(static_cast<hid_device*>(device)); }

}  // namespace

const ReaderBackend& HidapiBackend() {
  static const ReaderBackend backend{EnumerateHid, OpenHid, WriteHid, ReadHid, CloseHid};
  return backend;
}

}  // namespace kx720
