#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class TIniFile;
template <class TObject>
class TOptionTable;

// A Token with fewer characters is warned about (and fails --check).
inline constexpr std::size_t MinTokenCharacters = 16;

// The [Http] settings of Option.ini: the small HTTP endpoint beside the PMS port (health, metrics, status
// page, JSON API). Read at start and never written, like [Server].
class THttpOption {
public:
    // Every key with its default.
    THttpOption();
    // The keys, their members, their defaults and the checks of their values, in the order of the file.
    static const TOptionTable<THttpOption>& Table();
    // Missing keys take their defaults; values that cannot be used join ini's Warnings().
    void Load(const TIniFile& ini);

    // The keys' values; their defaults are in Table() alone, which the constructor applies.
    bool Enabled;
    // One numeric IPv4 or IPv6 address; "0.0.0.0" every IPv4 address, "::" every address of both families.
    std::string ListenAddress;
    int32_t Port;
    // The [Server] AllowedPeers syntax; empty: the [Server] list applies.
    std::string AllowedPeers;
    // Names a request's Host may give beside the listening address, localhost, 127.0.0.1 and [::1]; entries
    // separated by commas and/or blanks. Any other Host is answered 421.
    std::string AllowedHosts;
    // The secret a request carries (Authorization: Bearer, or the password of Basic); empty: no operation is
    // allowed and only loopback peers are served. Never shown in a warning or the log. Loaded without blanks and
    // control characters at its ends; one shorter than MinTokenCharacters is warned (and used).
    std::string Token;
};
