// The USB reader through hidapi's hidraw backend. hidraw hands numbered reports over with their id in
// byte 0 in both directions, which is the report layout the core uses.
#include <hidapi/hidapi.h>

#include "ReaderBackend.h"
#include "ReaderCore.h"

namespace kx720 {

namespace {

std::vector<HidInterface> EnumerateHid() {
  std::vector<HidInterface> interfaces;
  hid_device_info* all = hid_enumerate(0, 0);  // 0, 0: every HID interface
  for (const hid_device_info* info = all; info; info = info->next)
    interfaces.push_back({info->path, info->vendor_id, info->product_id});
  hid_free_enumeration(all);
  return interfaces;
}

void* OpenHid(const std::string& path) { return hid_open_path(path.c_str()); }

bool WriteHid(void* device, const uint8_t* report) {
  return hid_write(static_cast<hid_device*>(device), report, ReportSize) == ReportSize;
}

int ReadHid(void* device, uint8_t* report, int timeoutMs) {
  return hid_read_timeout(static_cast<hid_device*>(device), report, ReportSize, timeoutMs);
}

void CloseHid(void* device) { hid_close(static_cast<hid_device*>(device)); }

}  // namespace

const ReaderBackend& HidapiBackend() {
  static const ReaderBackend backend{EnumerateHid, OpenHid, WriteHid, ReadHid, CloseHid};
  return backend;
}

}  // namespace kx720
