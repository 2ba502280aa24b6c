/*
 * Sends one GET over a plain socket and cuts the status and body out of the raw reply. ProbeHttp
 * settles the address, connects, sends, reads until the stream ends and parses only then. A bad
 * address, a failed connection and a reply without a complete head all give nullopt.
 */
#include "host/HttpProbeUnit.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include <asio/ip/address.hpp>

#include "interface/SocketUnit.h"

namespace {

constexpr std::chrono::seconds StepLimit{2};

}  // namespace

std::optional<THttpProbeAnswer> ProbeHttp(const std::string& address, int32_t port, const std::string& path,
                                          const std::string& token)
{
    std::error_code error;
    asio::ip::address target = asio::ip::make_address(address, error);
    // The range check keeps the later cast to uint16_t exact; 65536 would turn into 0.
    if (error || port <= 0 || port > 65535)
        return std::nullopt;
    if (target.is_unspecified())
        target = target.is_v4() ? asio::ip::address(asio::ip::address_v4::loopback())
                                : asio::ip::address(asio::ip::address_v6::loopback());
    // The address asked, as a browser names it: the endpoint answers no other name.
    const std::string host = target.is_v6() ? "[" + target.to_string() + "]" : target.to_string();
    std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) + "\r\nConnection: close\r\n";
    if (!token.empty())
        request += "Authorization: Bearer " + token + "\r\n";
    request += "\r\n";
    const TSocketHandle socket = ConnectTo(target, static_cast<uint16_t>(port), StepLimit);
    if (socket == NoSocket)
        return std::nullopt;
    std::string received;
    // After a partial send nothing is read, so received stays empty and fails the check for
    // "HTTP/1." below.
    if (Send(socket, request, TSocketWait::Wait).Bytes == request.size()) {
        char buffer[4096];
        // A status answer is small; more than this is no answer of ours.
        while (received.size() < 64 * 1024) {
            const std::size_t length = Receive(socket, buffer, sizeof buffer, TSocketWait::Wait).Bytes;
            if (length == 0)
                break;
            received.append(buffer, length);
        }
    }
    CloseSocket(socket);
    const std::size_t headEnd = received.find("\r\n\r\n");
    if (!received.starts_with("HTTP/1.") || headEnd == std::string::npos)
        return std::nullopt;
    // In "HTTP/1.1 200 OK" atoi starts after the first space and stops at the next, giving 200; +
    // 4 skips the blank line.
    return THttpProbeAnswer{std::atoi(received.c_str() + received.find(' ') + 1), received.substr(headEnd + 4)};
}
