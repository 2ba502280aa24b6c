#pragma once
#include <optional>
#include <string>
#include <string_view>

// A host name in the form it is compared in: a DNS name (letters, digits, '-', '.', '_') in lower case, or a
// numeric address as written by the system (an IPv6 address without brackets, "::1" for "[0:0::1]").
// Nothing for any other text, a port or a path included.
std::optional<std::string> ComparableHostName(std::string_view name);
// The host name of a Host header's value: a name or address with an optional numeric port ("desk:8887",
// "[::1]:8887"), in the form of ComparableHostName; nothing for any other value.
std::optional<std::string> HostHeaderName(std::string_view value);
// This machine's host name as the system gives it; empty when the system gives none.
std::string LocalHostName();
