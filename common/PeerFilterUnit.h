#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <asio/ip/address.hpp>

// The entries of a list in Option.ini: separated by commas and/or blanks, in their order.
std::vector<std::string> ListEntries(const std::string& list);

// What a list of peers holds beside its usable entries, each item as written.
struct TPeerListNotes {
    bool NoEntry = false;                  // not empty, yet only separators: admits no peer
    std::vector<std::string> BadEntries;   // no numeric address or prefix: admit no peer
    std::vector<std::string> WholeFamily;  // a prefix of length 0: every address of its family
    std::vector<std::string> HostBits;     // bits set beyond the prefix length, which are not compared
    std::vector<std::string> NeverIPv4;    // an IPv4 address in an IPv6 form that no IPv4 peer ever matches
};

// Whom an empty list of peers names.
enum class TEmptyPeerList { Everyone, Nobody };

// A list of IPv4 and IPv6 addresses and CIDR prefixes that decides which peers may connect. An IPv4 peer
// seen through an IPv6 socket (::ffff:a.b.c.d) is judged by its IPv4 form, and so is such an entry.
class TPeerFilter {
public:
    // Entries separated by commas and/or blanks. An empty list admits every peer, or none as empty says; a
    // list with no entry in it, and an entry that is no numeric address or prefix, admit none, so that a
    // typing error never opens the list to everyone. notes receives what the list holds that its writer may
    // not have meant.
    static TPeerFilter Parse(const std::string& list, TPeerListNotes* notes = nullptr,
                             TEmptyPeerList empty = TEmptyPeerList::Everyone);

    bool Admits(const asio::ip::address& peer) const;
    // Whether every address of a family gets in: an empty list, or a prefix of length 0.
    bool AdmitsEveryAddress() const;

    // The address itself, or its IPv4 form when it is an IPv4-mapped IPv6 address.
    static asio::ip::address Plain(const asio::ip::address& address);

private:
    struct TPrefix {
        asio::ip::address Network;
        uint32_t Length = 0;  // leading bits that must match
    };

    static bool HasHostBits(const TPrefix& prefix);
    static bool NeverMatchesIPv4(const TPrefix& prefix);

    bool FAdmitsEveryone = true;
    std::vector<TPrefix> FPrefixes;
};
