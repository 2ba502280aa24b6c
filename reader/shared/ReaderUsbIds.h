// The reader's USB vendor and product ids: the library opens the device that has them, and the program's
// probe looks for them when the library finds no reader. The virtual reader announces its own copy
// (tools/virtual-reader/VirtualReader.h) on purpose: it stands for the hardware in every test, so an id
// written wrong here disagrees with it and fails, where a shared one would pass unnoticed. The udev rule
// (packaging/60-kx720-reader.rules) spells them as udev reads them; readerUdevRuleTest holds it to these.
#pragma once
#include <cstdint>

namespace kx720 {

constexpr uint16_t ReaderVendorId = 0x0483, ReaderProductId = 0x5750;

}  // namespace kx720
