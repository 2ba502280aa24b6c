// How a virtual reader tells the library who it is, as a USB device tells it through its descriptors: asked
// with a one-byte packet holding IdentifyRequest, it answers IdentitySize bytes, vendor id and product id, each
// little-endian. Every other packet is a report. Only the library and the virtual reader speak this, so both
// take it from here.
#pragma once
#include <array>
#include <cstdint>

namespace kx720 {

constexpr uint8_t IdentifyRequest = 0x00;
constexpr int IdentitySize = 4;

struct ReaderIdentity {
    uint16_t vendorId;
    uint16_t productId;
};

constexpr std::array<uint8_t, IdentitySize> EncodeIdentity(ReaderIdentity identity)
{
    return {static_cast<uint8_t>(identity.vendorId), static_cast<uint8_t>(identity.vendorId >> 8),
            static_cast<uint8_t>(identity.productId), static_cast<uint8_t>(identity.productId >> 8)};
}

constexpr ReaderIdentity DecodeIdentity(const std::array<uint8_t, IdentitySize>& bytes)
{
    return {static_cast<uint16_t>(bytes[0] | bytes[1] << 8), static_cast<uint16_t>(bytes[2] | bytes[3] << 8)};
}

}  // namespace kx720
