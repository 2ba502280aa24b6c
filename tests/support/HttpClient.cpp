/*
 * Writes an HTTP/1.1 request as text, sends it over a fresh TWireClient and splits what comes back
 * into status, headers and body. HttpGet fills in a THttpAsk and goes through HttpExchange, which
 * hands the raw bytes to ParseHttpAnswer. The request asks the server to close, and that close is
 * what ends the read.
 */
#include "tests/support/HttpClient.h"

#include "common/AsciiCaseUnit.h"

#include <cstdlib>

#include "tests/support/WireClient.h"

namespace testsupport {

THttpAnswer ParseHttpAnswer(const std::string& raw)
{
    THttpAnswer answer;
    answer.Raw = raw;
    const std::size_t headEnd = raw.find("\r\n\r\n");
    // Without a complete header block only Raw is filled in; Status stays 0.
    if (!raw.starts_with("HTTP/1.") || headEnd == std::string::npos)
        return answer;
    answer.Status = std::atoi(raw.c_str() + raw.find(' ') + 1);
    std::size_t line = raw.find("\r\n") + 2;
    while (line < headEnd) {
        const std::size_t end = raw.find("\r\n", line);
        const std::string header = raw.substr(line, end - line);
        const std::size_t colon = header.find(':');
        const std::string name = AsciiLowerCase(header.substr(0, colon));
        std::string value = colon == std::string::npos ? "" : header.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // Of several headers with one name, emplace keeps the first.
        answer.Headers.emplace(name, value);
        line = end + 2;
    }
    std::string body = raw.substr(headEnd + 4);
    if (answer.Headers["transfer-encoding"] == "chunked") {
        std::string joined;
        std::size_t at = 0;
        while (at < body.size()) {
            const std::size_t sizeEnd = body.find("\r\n", at);
            // strtoul stops at the CR or at a chunk extension. For "5\r\nhello\r\n0\r\n\r\n"
            // sizeEnd is 1 and size 5, so the data starts at 3 and the next size line at 10, where
            // the 0 ends the loop.
            const std::size_t size = std::strtoul(body.c_str() + at, nullptr, 16);
            if (size == 0 || sizeEnd == std::string::npos)
                break;
            joined += body.substr(sizeEnd + 2, size);
            at = sizeEnd + 2 + size + 2;
        }
        body = joined;
    }
    answer.Body = body;
    return answer;
}

THttpAnswer HttpExchange(uint16_t port, const THttpAsk& ask)
{
    const std::string host = !ask.Host.empty()                       ? ask.Host
                             : ask.To.find(':') != std::string::npos ? "[" + ask.To + "]"
                                                                     : ask.To;
    std::string request = ask.Method + " " + ask.Path + " HTTP/1.1\r\n";
    if (host != "-")
        request += "Host: " + host + "\r\n";
    request += "Connection: close\r\n";
    for (const auto& [name, value] : ask.Headers)
        request += name + ": " + value + "\r\n";
    // A POST states its length even when the body is empty.
    if (!ask.Body.empty() || ask.Method == "POST")
        request += "Content-Length: " + std::to_string(ask.Body.size()) + "\r\n";
    request += "\r\n" + ask.Body;
    TWireClient client(port, ask.From, ask.To);
    client.Send(request);
    return ParseHttpAnswer(client.ReadToEnd());
}

THttpAnswer HttpGet(uint16_t port, const std::string& path)
{
    THttpAsk ask;
    ask.Path = path;
    return HttpExchange(port, ask);
}

}  // namespace testsupport
