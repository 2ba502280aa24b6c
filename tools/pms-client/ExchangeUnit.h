#pragma once
// kx720-pms's one connection to the server.
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "tools/pms-client/ArgumentsUnit.h"

// The most a response may hold before its zero byte; the server's answers are a few hundred bytes.
constexpr std::size_t MaxResponseBytes = 64 * 1024;

// Thrown when the server gives no usable answer; the text is the reason.
struct TNoAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Connects at construction; connecting, Send and Receive together stay within the time limit of the
// arguments, however slowly the server trickles its bytes.
class TExchange {
public:
    explicit TExchange(const TArguments& arguments);
    ~TExchange();
    TExchange(const TExchange&) = delete;
    TExchange& operator=(const TExchange&) = delete;

    void Send(const std::string& bytes);
    // The bytes up to the zero byte that ends an answer; "" when the server closes without sending a byte.
    // Throws TNoAnswer "incomplete response" when it closes after some bytes but before the zero byte (the
    // answer may have been cut anywhere), and "response too large" once more than MaxResponseBytes arrived
    // without a zero byte.
    std::string Receive();

private:
    // Connects FSocket to the address; on failure leaves FSocket closed and returns the reason.
    std::string Connect(const struct addrinfo& address);
    // True once the socket is ready for events, false when the time is up first.
    bool Ready(short events);
    void Wait(short events);

    const std::chrono::steady_clock::time_point FDeadline;
    int FSocket = -1;
};
