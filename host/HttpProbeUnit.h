#pragma once
#include <cstdint>
#include <optional>
#include <string>

// One GET to a running HTTP endpoint, for the installation check: is it our server, and what does it say.
struct THttpProbeAnswer {
    int Status = 0;
    std::string Body;
};

// GET path from address:port with the token as Bearer (none when empty), waiting at most two seconds for each
// step; nothing when no HTTP answer came. address is numeric; an unspecified one (0.0.0.0, ::) is asked on
// its loopback.
std::optional<THttpProbeAnswer> ProbeHttp(const std::string& address, int32_t port, const std::string& path,
                                          const std::string& token);
