/*
 * Describes the HTTP endpoint's options in one table that supplies the defaults, reads the file
 * and attaches a check to each text value. The constructor applies the table's defaults, and Load
 * fills the members from a TIniFile through the same table. A check returns a verdict whose text
 * is empty for a good value. The token is trimmed only after the table has loaded it, so its check
 * still sees the text as written.
 */
#include "admin/HttpOptionUnit.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

#include <asio/ip/address.hpp>

#include "admin/IniFileUnit.h"
#include "admin/OptionTableUnit.h"
#include "admin/ServerOptionUnit.h"
#include "common/HostNameUnit.h"
#include "common/PeerFilterUnit.h"
#include "common/TextTrimUnit.h"
#include "common/TranslationUnit.h"

namespace {

constexpr char HttpSection[] = "Http";

TTextVerdict CheckHttpListenAddress(const std::string& address)
{
    std::error_code error;
    // The overload taking an error code reports unreadable text there instead of throwing, so a
    // name such as localhost ends in the warning below.
    asio::ip::make_address(address, error);
    if (!error)
        return {};
    return {Tr("is no numeric IPv4 or IPv6 address, so 127.0.0.1 is listened on"), true};
}

TTextVerdict CheckAllowedHosts(const std::string& hosts)
{
    // Gathers the bad entries so that one warning names them all, separated by commas.
    std::string bad;
    for (const std::string& entry : ListEntries(hosts))
        if (!ComparableHostName(entry))
            bad += (bad.empty() ? "" : ", ") + entry;
    if (bad.empty())
        return {};
    return {Format(Tr("holds what is no host name (a name or numeric address without a port), which matches no "
                      "request: %1"),
                   bad)};
}

// Counts UTF-8 characters: every byte but a continuation byte starts one.
std::size_t CharacterCount(std::string_view text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

TTextVerdict CheckToken(const std::string& token)
{
    const std::string_view kept = TrimSpacesAndControls(token);
    std::vector<std::string> warnings;
    if (kept.size() != token.size())
        warnings.push_back(kept.empty() ? Tr("holds nothing but blanks, so no token is set")
                                        : Tr("has blanks or control characters at its ends, which are no part of "
                                             "the token"));
    // An empty token is a valid setting and is not measured. Otherwise 15 characters are warned
    // about and 16 are not.
    if (!kept.empty() && CharacterCount(kept) < MinTokenCharacters)
        warnings.push_back(Format(Tr("is shorter than %1 characters, so it is easily guessed: set a long random "
                                     "Token"),
                                  MinTokenCharacters));
    std::string text;
    for (const std::string& warning : warnings)
        text += (text.empty() ? "" : "; ") + warning;
    return {text};
}

}  // namespace

const TOptionTable<THttpOption>& THttpOption::Table()
{
    // Built on the first call and shared by every THttpOption afterwards.
    static const TOptionTable<THttpOption> table = {
        {HttpSection, "Enabled", &THttpOption::Enabled, true},
        {HttpSection, "ListenAddress", &THttpOption::ListenAddress, "127.0.0.1", CheckHttpListenAddress},
        {HttpSection, "Port", &THttpOption::Port, 8887, PortRange},
        {HttpSection, "AllowedPeers", &THttpOption::AllowedPeers, "", CheckAllowedPeers},
        {HttpSection, "AllowedHosts", &THttpOption::AllowedHosts, "", CheckAllowedHosts},
        {HttpSection, "Token", &THttpOption::Token, "", CheckToken},
    };
    return table;
}

THttpOption::THttpOption()
{
    // The members have no initializers, so without this Enabled and Port would hold indeterminate
    // values.
    Table().SetDefaults(*this);
}

void THttpOption::Load(const TIniFile& ini)
{
    Table().Load(*this, ini);
    // Warned by its check: a header never carries them at the token's end, nor a typed password at either end.
    Token = std::string(TrimSpacesAndControls(Token));
}
