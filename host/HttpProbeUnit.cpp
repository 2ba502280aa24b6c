#include "host/HttpProbeUnit.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <asio/ip/tcp.hpp>

namespace {

constexpr int StepSeconds = 2;

}  // namespace

std::optional<THttpProbeAnswer> ProbeHttp(const std::string& address, int32_t port, const std::string& path,
                                          const std::string& token)
{
    std::error_code error;
    asio::ip::address target = asio::ip::make_address(address, error);
    if (error || port <= 0 || port > 65535)
        return std::nullopt;
    if (target.is_unspecified())
        target = target.is_v4() ? asio::ip::address(asio::ip::address_v4::loopback())
                                : asio::ip::address(asio::ip::address_v6::loopback());
    const asio::ip::tcp::endpoint endpoint(target, static_cast<uint16_t>(port));
    const int socket = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return std::nullopt;
    const timeval step{StepSeconds, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &step, sizeof step);
    // The address asked, as a browser names it: the endpoint answers no other name.
    const std::string host = target.is_v6() ? "[" + target.to_string() + "]" : target.to_string();
    std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) + "\r\nConnection: close\r\n";
    if (!token.empty())
        request += "Authorization: Bearer " + token + "\r\n";
    request += "\r\n";
    std::string received;
    if (::connect(socket, endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0 &&
        ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        // A status answer is small; more than this is no answer of ours.
        while (received.size() < 64 * 1024) {
            const ssize_t length = ::recv(socket, buffer, sizeof buffer, 0);
            if (length <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(length));
        }
    }
    ::close(socket);
    const std::size_t headEnd = received.find("\r\n\r\n");
    if (!received.starts_with("HTTP/1.") || headEnd == std::string::npos)
        return std::nullopt;
    return THttpProbeAnswer{std::atoi(received.c_str() + received.find(' ') + 1), received.substr(headEnd + 4)};
}
