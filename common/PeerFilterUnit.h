#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <asio/ip/address.hpp>

// A list of IPv4 and IPv6 addresses and CIDR prefixes that decides which peers may connect. An IPv4 peer
// seen through an IPv6 socket (::ffff:a.b.c.d) is judged by its IPv4 form, and so is such an entry.
class TPeerFilter {
public:
    // Entries separated by commas and/or blanks. An empty list admits every peer; an entry that is no
    // numeric address or prefix admits none and is returned in badEntries, so that a typing error never
    // opens the list to everyone.
    static TPeerFilter Parse(const std::string& list, std::vector<std::string>* badEntries = nullptr);

    bool Admits(const asio::ip::address& peer) const;

    // The address itself, or its IPv4 form when it is an IPv4-mapped IPv6 address.
    static asio::ip::address Plain(const asio::ip::address& address);

private:
    struct TPrefix {
        asio::ip::address Network;
        uint32_t Length = 0;  // leading bits that must match
    };

    bool FAdmitsEveryone = true;
    std::vector<TPrefix> FPrefixes;
};
