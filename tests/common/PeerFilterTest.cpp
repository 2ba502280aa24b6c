// Which peers a list of addresses and prefixes admits, without a socket.
#include "common/PeerFilterUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TFilterCase {
    std::string List;
    std::vector<std::string> Admitted;
    std::vector<std::string> Refused;
    std::vector<std::string> BadEntries;
};

TEST(PeerFilterTest, AdmitsAddressesAndPrefixesOfBothFamilies)
{
    const std::vector<TFilterCase> cases = {
        {"", {"10.0.0.1", "::1"}, {}, {}},
        {" , ", {"10.0.0.1"}, {}, {}},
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
    };
    for (const TFilterCase& test : cases) {
        SCOPED_TRACE(test.List);
        std::vector<std::string> badEntries;
        const TPeerFilter filter = TPeerFilter::Parse(test.List, &badEntries);
        for (const std::string& peer : test.Admitted)
            EXPECT_TRUE(filter.Admits(asio::ip::make_address(peer))) << peer;
        for (const std::string& peer : test.Refused)
            EXPECT_FALSE(filter.Admits(asio::ip::make_address(peer))) << peer;
        EXPECT_EQ(badEntries, test.BadEntries);
    }
}

}  // namespace
