#include "common/HostNameUnit.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <asio/ip/address.hpp>
#include <asio/ip/host_name.hpp>

#include "common/AsciiCaseUnit.h"

namespace {

// The longest DNS name.
constexpr std::size_t MaxNameLength = 253;

bool IsNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool IsPort(std::string_view text)
{
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::optional<std::string> ComparableHostName(std::string_view name)
{
    const bool bracketed = name.size() > 2 && name.front() == '[' && name.back() == ']';
    const std::string_view bare = bracketed ? name.substr(1, name.size() - 2) : name;
    std::error_code error;
    const asio::ip::address address = asio::ip::make_address(std::string(bare), error);
    if (!error && (!bracketed || address.is_v6()))
        return address.to_string();
    if (bracketed || bare.empty() || bare.size() > MaxNameLength ||
        !std::all_of(bare.begin(), bare.end(), IsNameCharacter))
        return std::nullopt;
    return AsciiLowerCase(bare);
}

std::optional<std::string> HostHeaderName(std::string_view value)
{
    // The port follows the last colon, unless that colon is inside a bare IPv6 address.
    const std::size_t colon = value.rfind(':');
    const bool hasPort = colon != std::string_view::npos &&
                         (value.front() == '[' ? colon > 0 && value[colon - 1] == ']' : value.find(':') == colon);
    if (hasPort && !IsPort(value.substr(colon + 1)))
        return std::nullopt;
    return ComparableHostName(hasPort ? value.substr(0, colon) : value);
}

std::string LocalHostName()
{
    std::error_code error;
    return asio::ip::host_name(error);
}
