#include "admin/ServerOptionUnit.h"

#include "admin/IniFileUnit.h"

TServerOption* ServerOption = nullptr;

namespace {

constexpr char ServerSection[] = "Server";

}  // namespace

void TServerOption::Load(const TIniFile& ini)
{
    const TServerOption defaults;
    ListenAddress = ini.ReadString(ServerSection, "ListenAddress", defaults.ListenAddress);
    AllowedPeers = ini.ReadString(ServerSection, "AllowedPeers", defaults.AllowedPeers);
    RequestTimeoutSeconds = ini.ReadInteger(ServerSection, "RequestTimeoutSeconds", defaults.RequestTimeoutSeconds);
    MaxConnections = ini.ReadInteger(ServerSection, "MaxConnections", defaults.MaxConnections);
    MaxConnectionsPerPeer = ini.ReadInteger(ServerSection, "MaxConnectionsPerPeer", defaults.MaxConnectionsPerPeer);
    LogKeepDays = ini.ReadInteger(ServerSection, "LogKeepDays", defaults.LogKeepDays);
}
