#pragma once
#include <cstdint>
#include <string>

class TIniFile;
template <class TObject>
class TOptionTable;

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
    // The secret a request carries (Authorization: Bearer, or the password of Basic); empty: no operation is
    // allowed and only loopback peers are served. Never shown in a warning or the log.
    std::string Token;
};
