#include "admin/ServerOptionUnit.h"

#include <system_error>
#include <vector>

#include <asio/ip/address.hpp>

#include "admin/IniFileUnit.h"
#include "common/PeerFilterUnit.h"
#include "common/TranslationUnit.h"

TServerOption* ServerOption = nullptr;

namespace {

constexpr char ServerSection[] = "Server";

// The key's integer, or defaultValue with a warning when it is below minimum.
int32_t ReadAtLeast(const TIniFile& ini, const char* key, int32_t minimum, int32_t defaultValue)
{
    const int32_t value = ini.ReadInteger(ServerSection, key, defaultValue);
    if (value >= minimum)
        return value;
    ini.WarnValue(ServerSection, key, Format(Tr("is below %1, so %2 is used"), minimum, defaultValue));
    return defaultValue;
}

std::string Joined(const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& entry : entries)
        text += (text.empty() ? "" : ", ") + entry;
    return text;
}

}  // namespace

void TServerOption::Load(const TIniFile& ini)
{
    const TServerOption defaults;
    ListenAddress = ini.ReadString(ServerSection, "ListenAddress", defaults.ListenAddress);
    if (!ListenAddress.empty()) {
        std::error_code error;
        asio::ip::make_address(ListenAddress, error);
        if (error) {
            ini.WarnValue(ServerSection, "ListenAddress",
                          Tr("is no numeric IPv4 or IPv6 address, so every IPv4 address is listened on"));
            ListenAddress = defaults.ListenAddress;
        }
    }
    AllowedPeers = ini.ReadString(ServerSection, "AllowedPeers", defaults.AllowedPeers);
    std::vector<std::string> badEntries;
    TPeerFilter::Parse(AllowedPeers, &badEntries);
    if (!badEntries.empty())
        ini.WarnValue(ServerSection, "AllowedPeers",
                      Format(Tr("holds what is no numeric address or CIDR prefix, which admits no peer: %1"),
                             Joined(badEntries)));
    RequestTimeoutSeconds = ReadAtLeast(ini, "RequestTimeoutSeconds", 0, defaults.RequestTimeoutSeconds);
    MaxConnections = ReadAtLeast(ini, "MaxConnections", 1, defaults.MaxConnections);
    MaxConnectionsPerPeer = ReadAtLeast(ini, "MaxConnectionsPerPeer", 1, defaults.MaxConnectionsPerPeer);
    LogKeepDays = ReadAtLeast(ini, "LogKeepDays", 0, defaults.LogKeepDays);
}
