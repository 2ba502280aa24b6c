/*
 * Describes the [Http] settings in one table and lets that table fill a THttpOption. The
 * constructor applies the table's defaults, and Load then reads an ini file into the same members,
 * so a new setting needs a member and a row.
 */
#include "admin/HttpOptionUnit.h"

#include <system_error>

#include <asio/ip/address.hpp>

#include "admin/IniFileUnit.h"
#include "admin/OptionTableUnit.h"
#include "admin/ServerOptionUnit.h"
#include "common/TranslationUnit.h"

namespace {

constexpr char HttpSection[] = "Http";

TTextVerdict CheckHttpListenAddress(const std::string& address)
{
    std::error_code error;
    // The error_code overload reports bad text without throwing. No name is looked up, so
    // "localhost" is refused.
    asio::ip::make_address(address, error);
    if (!error)
        return {};
    return {Tr("is no numeric IPv4 or IPv6 address, so 127.0.0.1 is listened on"), true};
}

}  // namespace

const TOptionTable<THttpOption>& THttpOption::Table()
{
    // Built on first use, so it is ready even for a THttpOption constructed during static
    // initialisation.
    static const TOptionTable<THttpOption> table = {
        {HttpSection, "Enabled", &THttpOption::Enabled, true},
        {HttpSection, "ListenAddress", &THttpOption::ListenAddress, "127.0.0.1", CheckHttpListenAddress},
        {HttpSection, "Port", &THttpOption::Port, 8887},
        {HttpSection, "AllowedPeers", &THttpOption::AllowedPeers, "", CheckAllowedPeers},
        {HttpSection, "Token", &THttpOption::Token, ""},
    };
    return table;
}

THttpOption::THttpOption()
{
    Table().SetDefaults(*this);
}

void THttpOption::Load(const TIniFile& ini)
{
    Table().Load(*this, ini);
}
