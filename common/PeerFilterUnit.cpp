#include "common/PeerFilterUnit.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <system_error>

namespace {

constexpr char Separators[] = ", \t";
constexpr uint32_t MappedPrefixBits = 96;  // ::ffff:0:0/96 holds the IPv4-mapped addresses

// Compares whole bytes, then the bits left over: for a length of 20, two bytes and then the mask
// 0xF0. A length of 0 matches anything. The length must not exceed the bits in the arrays.
template <typename TBytes>
bool SamePrefix(const TBytes& left, const TBytes& right, uint32_t bits)
{
    for (std::size_t i = 0; bits > 0; ++i) {
        const uint32_t taken = bits < 8 ? bits : 8;
        const auto mask = static_cast<unsigned char>(0xFF << (8 - taken));
        if ((left[i] & mask) != (right[i] & mask))
            return false;
        bits -= taken;
    }
    return true;
}

// Digits only, so "/+8" or "/0x8" are not read as lengths.
std::optional<uint32_t> ParseLength(const std::string& text)
{
    // Three digits are enough for 128 and keep stoul within range; the caller checks the upper
    // limit.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<uint32_t>(std::stoul(text));
}

}  // namespace

std::vector<std::string> ListEntries(const std::string& list)
{
    std::vector<std::string> entries;
    std::size_t start = list.find_first_not_of(Separators);
    while (start != std::string::npos) {
        const std::size_t end = list.find_first_of(Separators, start);
        entries.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = list.find_first_not_of(Separators, end);
    }
    return entries;
}

asio::ip::address TPeerFilter::Plain(const asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

TPeerFilter TPeerFilter::Parse(const std::string& list, TPeerListNotes* notes, TEmptyPeerList empty)
{
    TPeerListNotes ignored;
    TPeerListNotes& noted = notes ? *notes : ignored;
    TPeerFilter filter;
    filter.FAdmitsEveryone = list.empty() && empty == TEmptyPeerList::Everyone;
    const std::vector<std::string> entries = ListEntries(list);
    noted.NoEntry = !list.empty() && entries.empty();
    for (const std::string& entry : entries) {
        const std::size_t slash = entry.find('/');
        std::error_code error;
        asio::ip::address network = asio::ip::make_address(entry.substr(0, slash), error);
        const uint32_t maxLength = network.is_v4() ? 32 : 128;
        const std::optional<uint32_t> length =
            slash == std::string::npos ? maxLength : ParseLength(entry.substr(slash + 1));
        // A scope (fe80::1%eth0) names an interface, which the peers are not judged by.
        const bool scoped = entry.find('%') != std::string::npos;
        if (error || scoped || !length || *length > maxLength) {
            noted.BadEntries.push_back(entry);
            continue;
        }
        TPrefix prefix{network, *length};
        if (network.is_v6() && network.to_v6().is_v4_mapped() && *length >= MappedPrefixBits)
            prefix = {Plain(network), *length - MappedPrefixBits};
        if (prefix.Length == 0)
            noted.WholeFamily.push_back(entry);
        if (HasHostBits(prefix))
            noted.HostBits.push_back(entry);
        if (NeverMatchesIPv4(prefix))
            noted.NeverIPv4.push_back(entry);
        filter.FPrefixes.push_back(prefix);
    }
    return filter;
}

bool TPeerFilter::AdmitsEveryAddress() const
{
    return FAdmitsEveryone ||
           std::any_of(FPrefixes.begin(), FPrefixes.end(), [](const TPrefix& prefix) { return prefix.Length == 0; });
}

bool TPeerFilter::HasHostBits(const TPrefix& prefix)
{
    const auto beyond = [&prefix](const auto& bytes) {
        auto masked = bytes;
        for (std::size_t i = 0; i < masked.size(); ++i) {
            const uint32_t kept = prefix.Length > 8 * i ? std::min<uint32_t>(prefix.Length - 8 * i, 8) : 0;
            masked[i] &= static_cast<unsigned char>(0xFF << (8 - kept));
        }
        return masked != bytes;
    };
    return prefix.Network.is_v4() ? beyond(prefix.Network.to_v4().to_bytes())
                                  : beyond(prefix.Network.to_v6().to_bytes());
}

bool TPeerFilter::NeverMatchesIPv4(const TPrefix& prefix)
{
    if (prefix.Network.is_v4())
        return false;
    const asio::ip::address_v6 network = prefix.Network.to_v6();
    // Reaching into the IPv4-mapped block, yet shorter than it: an IPv4 peer is judged by its IPv4 form.
    if (network.is_v4_mapped())
        return true;
    // The IPv4-compatible form ::a.b.c.d, which no peer ever has; :: and ::1 are plain IPv6.
    const asio::ip::address_v6::bytes_type bytes = network.to_bytes();
    const bool zeroHead = std::all_of(bytes.begin(), bytes.begin() + 12, [](unsigned char byte) { return byte == 0; });
    const bool ipv6Only =
        std::all_of(bytes.begin() + 12, bytes.end() - 1, [](unsigned char byte) { return byte == 0; }) &&
        bytes[15] <= 1;
    return zeroHead && !ipv6Only && prefix.Length > MappedPrefixBits;
}

bool TPeerFilter::Admits(const asio::ip::address& peer) const
{
    if (FAdmitsEveryone)
        return true;
    const asio::ip::address plain = Plain(peer);
    for (const TPrefix& prefix : FPrefixes) {
        // The families are checked first because to_v4 and to_v6 throw on an address of the other
        // one.
        if (plain.is_v4() && prefix.Network.is_v4() &&
            SamePrefix(plain.to_v4().to_bytes(), prefix.Network.to_v4().to_bytes(), prefix.Length))
            return true;
        if (plain.is_v6() && prefix.Network.is_v6() &&
            SamePrefix(plain.to_v6().to_bytes(), prefix.Network.to_v6().to_bytes(), prefix.Length))
            return true;
    }
    return false;
}
