#include "admin/ServerOptionUnit.h"

#include <system_error>
#include <vector>

#include <asio/ip/address.hpp>

#include "admin/IniFileUnit.h"
#include "admin/OptionTableUnit.h"
#include "common/PeerFilterUnit.h"
#include "common/TranslationUnit.h"

TServerOption* ServerOption = nullptr;

namespace {

constexpr char ServerSection[] = "Server";

std::string Joined(const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& entry : entries)
        text += (text.empty() ? "" : ", ") + entry;
    return text;
}

TTextVerdict CheckListenAddress(const std::string& address)
{
    std::error_code error;
    if (!address.empty())
        asio::ip::make_address(address, error);
    if (!error)
        return {};
    return {Tr("is no numeric IPv4 or IPv6 address, so every IPv4 address is listened on"), true};
}

}  // namespace

TTextVerdict CheckAllowedPeers(const std::string& peers)
{
    std::vector<std::string> badEntries;
    TPeerFilter::Parse(peers, &badEntries);
    if (badEntries.empty())
        return {};
    return {
        Format(Tr("holds what is no numeric address or CIDR prefix, which admits no peer: %1"), Joined(badEntries))};
}

const TOptionTable<TServerOption>& TServerOption::Table()
{
    // Integers: the default, then the least value that is used.
    static const TOptionTable<TServerOption> table = {
        {ServerSection, "ListenAddress", &TServerOption::ListenAddress, "", CheckListenAddress},
        {ServerSection, "AllowedPeers", &TServerOption::AllowedPeers, "", CheckAllowedPeers},
        {ServerSection, "RequestTimeoutSeconds", &TServerOption::RequestTimeoutSeconds, 30, 0},
        {ServerSection, "MaxConnections", &TServerOption::MaxConnections, 64, 1},
        {ServerSection, "MaxConnectionsPerPeer", &TServerOption::MaxConnectionsPerPeer, 16, 1},
        {ServerSection, "LogKeepDays", &TServerOption::LogKeepDays, 0, 0},
    };
    return table;
}

TServerOption::TServerOption()
{
    Table().SetDefaults(*this);
}

void TServerOption::Load(const TIniFile& ini)
{
    Table().Load(*this, ini);
}
