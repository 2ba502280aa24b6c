#include "admin/ServerOptionUnit.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include <asio/ip/address.hpp>

#include "admin/IniFileUnit.h"
#include "admin/OptionTableUnit.h"
#include "common/AsciiCaseUnit.h"
#include "common/PeerFilterUnit.h"
#include "common/TranslationUnit.h"

TServerOption* ServerOption = nullptr;

namespace {

constexpr char ServerSection[] = "Server";

std::string Joined(const std::vector<std::string>& entries)
{
    // The separator is left out while text is still empty, so "a" and "b" give "a, b".
    std::string text;
    for (const std::string& entry : entries)
        text += (text.empty() ? "" : ", ") + entry;
    return text;
}

// Where the port is listened on when ListenAddress cannot be used: this host alone, never every address.
constexpr char FallbackListenAddress[] = "127.0.0.1";

bool Listenable(const std::string& address)
{
    // An empty address leaves error unset and so counts as listenable, since it stands for every
    // IPv4 address. Passing error keeps make_address from throwing on bad text.
    std::error_code error;
    if (!address.empty())
        asio::ip::make_address(address, error);
    return !error;
}

TTextVerdict CheckListenAddress(const std::string& address)
{
    if (Listenable(address))
        return {};
    // UseDefault stays false: the default is empty and would open the port to every IPv4 address.
    // Load puts in the fallback after this warning.
    return {Format(Tr("is no numeric IPv4 or IPv6 address, so only %1 is listened on"), FallbackListenAddress)};
}

}  // namespace

namespace {

// What a peer list's notes mean for the list it is: the texts of its warnings.
struct TPeerListWords {
    std::string NoEntry;
    std::string BadEntries;   // %1: the entries
    std::string WholeFamily;  // %1: the entries
    std::string HostBits;     // %1: the entries
};

TTextVerdict CheckPeerList(const std::string& peers, const TPeerListWords& words)
{
    TPeerListNotes notes;
    TPeerFilter::Parse(peers, &notes);
    std::vector<std::string> warnings;
    if (notes.NoEntry)
        warnings.push_back(words.NoEntry);
    if (!notes.BadEntries.empty())
        warnings.push_back(Format(words.BadEntries, Joined(notes.BadEntries)));
    if (!notes.WholeFamily.empty())
        warnings.push_back(Format(words.WholeFamily, Joined(notes.WholeFamily)));
    if (!notes.HostBits.empty())
        warnings.push_back(Format(words.HostBits, Joined(notes.HostBits)));
    if (!notes.NeverIPv4.empty())
        warnings.push_back(Format(Tr("holds an IPv4 address in an IPv6 form that no IPv4 peer ever matches (write "
                                     "it as a.b.c.d or a.b.c.d/n): %1"),
                                  Joined(notes.NeverIPv4)));
    std::string text;
    for (const std::string& warning : warnings)
        text += (text.empty() ? "" : "; ") + warning;
    return {text};
}

}  // namespace

TTextVerdict CheckAllowedPeers(const std::string& peers)
{
    return CheckPeerList(peers, {Tr("holds no address, so it admits no peer"),
                                 Tr("holds what is no numeric address or CIDR prefix, which admits no peer: %1"),
                                 Tr("holds a prefix of length 0, which admits every address of its family: %1"),
                                 Tr("holds a prefix with address bits beyond its length, which admits the whole "
                                    "network of that length: %1")});
}

TTextVerdict CheckPriorityPeers(const std::string& peers)
{
    return CheckPeerList(peers,
                         {Tr("holds no address, so no peer has priority"),
                          Tr("holds what is no numeric address or CIDR prefix, which gives no peer priority: %1"),
                          Tr("holds a prefix of length 0, which gives every address of its family priority: %1"),
                          Tr("holds a prefix with address bits beyond its length, which gives the whole network "
                             "of that length priority: %1")});
}

TTextVerdict CheckAnswerLanguage(const std::string& language)
{
    if (EqualsIgnoringAsciiCase(language, AnswerLanguageChinese) ||
        EqualsIgnoringAsciiCase(language, AnswerLanguageEnglish))
        return {};
    return {Format(Tr("is neither %1 nor %2, so answers are in Chinese"), AnswerLanguageChinese, AnswerLanguageEnglish),
            true};
}

const TOptionTable<TServerOption>& TServerOption::Table()
{
    // Integers: the default, then the range of the values used.
    static const TOptionTable<TServerOption> table = {
        {ServerSection, "ListenAddress", &TServerOption::ListenAddress, "", CheckListenAddress},
        {ServerSection, "AllowedPeers", &TServerOption::AllowedPeers, "", CheckAllowedPeers},
        {ServerSection, "PriorityPeers", &TServerOption::PriorityPeers, "", CheckPriorityPeers},
        {ServerSection, "RequestTimeoutSeconds", &TServerOption::RequestTimeoutSeconds, 30, {0, 3600}},
        {ServerSection, "MaxConnections", &TServerOption::MaxConnections, 64, {1, 1024}},
        {ServerSection, "MaxConnectionsPerPeer", &TServerOption::MaxConnectionsPerPeer, 16, {1, 1024}},
        {ServerSection, "LogKeepDays", &TServerOption::LogKeepDays, 0, {0, 36500}},
        {ServerSection, "LogMaxMegabytesPerDay", &TServerOption::LogMaxMegabytesPerDay, 256, {0, 1048576}},
        {ServerSection, "RegisterKeepDays", &TServerOption::RegisterKeepDays, 365, {0, 36500}},
        {ServerSection, "RegisterMaxWaitingRows", &TServerOption::RegisterMaxWaitingRows, 100000, {0, 10000000}},
        {ServerSection, "RegisterMaxWaitingMegabytes", &TServerOption::RegisterMaxWaitingMegabytes, 32, {0, 65536}},
        {ServerSection, "RegisterMaxRowsPerDay", &TServerOption::RegisterMaxRowsPerDay, 100000, {0, 100000000}},
        {ServerSection, "DetailedAnswer", &TServerOption::DetailedAnswer, false},
        {ServerSection, "AnswerLanguage", &TServerOption::AnswerLanguage, AnswerLanguageChinese, CheckAnswerLanguage},
        {ServerSection, "WaitForTagSeconds", &TServerOption::WaitForTagSeconds, 0, {0, MaxWaitSeconds}},
        {ServerSection, "RepeatWindowSeconds", &TServerOption::RepeatWindowSeconds, 0, {0, 86400}},
    };
    return table;
}

TServerOption::TServerOption()
{
    // The number and boolean members have no initialisers, so this call gives them their first
    // values.
    Table().SetDefaults(*this);
}

void TServerOption::Load(const TIniFile& ini)
{
    // Must come before the address test below, which judges the value just read.
    Table().Load(*this, ini);
    // Warned by its check; a value that cannot be listened on narrows the port to this host.
    if (!Listenable(ListenAddress))
        ListenAddress = FallbackListenAddress;
}

bool TServerOption::AnswersInEnglish() const
{
    return EqualsIgnoringAsciiCase(AnswerLanguage, AnswerLanguageEnglish);
}

std::chrono::milliseconds TServerOption::RequestTimeout() const
{
    return std::chrono::seconds(std::max(RequestTimeoutSeconds, 0));
}

std::chrono::milliseconds TServerOption::WaitForTag() const
{
    return std::chrono::seconds(std::max(WaitForTagSeconds, 0));
}

std::chrono::milliseconds TServerOption::RepeatWindow() const
{
    return std::chrono::seconds(std::max(RepeatWindowSeconds, 0));
}
