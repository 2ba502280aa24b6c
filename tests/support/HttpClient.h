#pragma once
// One HTTP/1.1 exchange on loopback, written and read by hand so that tests see the bytes the server sent.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct THttpAnswer {
    // 0 when the server closed without a status line.
    int Status = 0;
    // Names in lower case.
    std::map<std::string, std::string> Headers;
    std::string Body;
    std::string Raw;
};

struct THttpAsk {
    std::string Method = "GET";
    std::string Path = "/";
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;
    // Source and destination addresses (a 127.0.0.x source is a peer of its own).
    std::string From = "127.0.0.1";
    std::string To = "127.0.0.1";
    // The Host header; empty: To (in brackets for IPv6). "-": none at all.
    std::string Host;
};

// Sends the request with "Connection: close" and reads the answer to the server's close.
THttpAnswer HttpExchange(uint16_t port, const THttpAsk& ask);
// GET path from 127.0.0.1.
THttpAnswer HttpGet(uint16_t port, const std::string& path);
// Parses a raw answer (status line, headers, body to the end; chunked bodies joined).
THttpAnswer ParseHttpAnswer(const std::string& raw);

}  // namespace testsupport
