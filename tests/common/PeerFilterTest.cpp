// Which peers a list of addresses and prefixes admits, without a socket.
#include "common/PeerFilterUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Entries = std::vector<std::string>;

// Parse reads List. Peers in Admitted must pass the resulting filter, and peers in Refused must
// not. BadEntries holds the unreadable entries in list order and in their own spelling, since the
// vectors are compared whole.
struct TFilterCase {
    std::string List;
    Entries Admitted;
    Entries Refused;
    Entries BadEntries;
};

TEST(PeerFilterTest, AdmitsAddressesAndPrefixesOfBothFamilies)
{
    const std::vector<TFilterCase> cases = {
        {"", {"10.0.0.1", "::1"}, {}, {}},
        {"192.168.1.10", {"192.168.1.10", "::ffff:192.168.1.10"}, {"192.168.1.11", "::1"}, {}},
        {"192.168.1.0/24,10.0.0.0/8", {"192.168.1.255", "10.255.0.1"}, {"192.168.2.1", "11.0.0.1"}, {}},
        {"0.0.0.0/0", {"1.2.3.4", "::ffff:1.2.3.4"}, {"::1"}, {}},
        {"fd00::/8\t::1", {"fd12::5", "::1"}, {"fe80::1", "::2", "127.0.0.1"}, {}},
        {"192.168.1.7/31", {"192.168.1.6", "192.168.1.7"}, {"192.168.1.8"}, {}},
        {"::ffff:10.0.0.0/104", {"10.9.9.9", "::ffff:10.1.1.1"}, {"11.0.0.1"}, {}},
        {"10.0.0.1/33 10.0.0.2/x fe80::1%nowhere host 10.0.0.3/",
         {},
         {"10.0.0.1", "10.0.0.2"},
         {"10.0.0.1/33", "10.0.0.2/x", "fe80::1%nowhere", "host", "10.0.0.3/"}},
        {"1.2.3 10.0.0.4", {"10.0.0.4"}, {"1.2.0.3"}, {"1.2.3"}},
        // Separators alone are no empty list: nobody gets in.
        {",", {}, {"10.0.0.1", "::1"}, {}},
        {" ,\t, ", {}, {"10.0.0.1", "::1"}, {}},
        // Bits beyond the prefix are not compared.
        {"10.1.2.3/8", {"10.200.0.1"}, {"11.1.2.3"}, {}},
    };
    for (const TFilterCase& test : cases) {
        SCOPED_TRACE(test.List);
        TPeerListNotes notes;
        const TPeerFilter filter = TPeerFilter::Parse(test.List, &notes);
        // make_address throws on text that is no address, so a misspelt peer fails the test
        // instead of counting as refused.
        for (const std::string& peer : test.Admitted)
            EXPECT_TRUE(filter.Admits(asio::ip::make_address(peer))) << peer;
        for (const std::string& peer : test.Refused)
            EXPECT_FALSE(filter.Admits(asio::ip::make_address(peer))) << peer;
        EXPECT_EQ(notes.BadEntries, test.BadEntries);
    }
}

struct TNotesCase {
    std::string List;
    // True for a list of separators alone, false for the empty string, because the first admits
    // nobody and the second everybody.
    bool NoEntry;
    Entries WholeFamily;
    Entries HostBits;
    Entries NeverIPv4;
    bool AdmitsEveryAddress;
};

TEST(PeerFilterTest, NotesWhatAListHoldsThatItsWriterMayNotHaveMeant)
{
    const std::vector<TNotesCase> cases = {
        {"", false, {}, {}, {}, true},
        {"10.0.0.0/8 ::1 fd00::/8 ::ffff:10.0.0.0/104", false, {}, {}, {}, false},
        {",", true, {}, {}, {}, false},
        {" ,\t, ", true, {}, {}, {}, false},
        {"0.0.0.0/0", false, {"0.0.0.0/0"}, {}, {}, true},
        {"127.0.0.2/0", false, {"127.0.0.2/0"}, {"127.0.0.2/0"}, {}, true},
        {"::/0", false, {"::/0"}, {}, {}, true},
        {"::ffff:0.0.0.0/96", false, {"::ffff:0.0.0.0/96"}, {}, {}, true},
        {"10.1.2.3/8, 192.168.1.7/31 fd00::1/8", false, {}, {"10.1.2.3/8", "192.168.1.7/31", "fd00::1/8"}, {}, false},
        {"::ffff:127.0.0.2/95", false, {}, {"::ffff:127.0.0.2/95"}, {"::ffff:127.0.0.2/95"}, false},
        {"::127.0.0.2 ::10.0.0.0/104", false, {}, {}, {"::127.0.0.2", "::10.0.0.0/104"}, false},
        // :: and ::1 are plain IPv6 addresses, and ::/64 is a plain IPv6 prefix.
        {":: ::1 ::/64", false, {}, {}, {}, false},
    };
    for (const TNotesCase& test : cases) {
        SCOPED_TRACE(test.List);
        TPeerListNotes notes;
        const TPeerFilter filter = TPeerFilter::Parse(test.List, &notes);
        EXPECT_EQ(notes.NoEntry, test.NoEntry);
        // Noted entries are still valid ones, so none of them may show up here as well.
        EXPECT_EQ(notes.BadEntries, Entries{});
        EXPECT_EQ(notes.WholeFamily, test.WholeFamily);
        EXPECT_EQ(notes.HostBits, test.HostBits);
        EXPECT_EQ(notes.NeverIPv4, test.NeverIPv4);
        EXPECT_EQ(filter.AdmitsEveryAddress(), test.AdmitsEveryAddress);
    }
}

}  // namespace
