#pragma once
// A blocking TCP client on 127.0.0.1 playing the PMS, and ports found, held or probed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// Failure guard for every wait on the wire; never reached when the code under test works.
constexpr int WireTimeoutSeconds = 30;

// Reads give up after WireTimeoutSeconds, so that a missing answer fails the test instead of hanging it.
class TWireClient {
public:
    explicit TWireClient(uint16_t port);
    // From the numeric source address from (a 127.0.0.x or ::1, so the server sees a peer of its own) to
    // the numeric address to.
    TWireClient(uint16_t port, const std::string& from, const std::string& to = "127.0.0.1");
    TWireClient(const TWireClient&) = delete;
    TWireClient& operator=(const TWireClient&) = delete;
    ~TWireClient() { Close(); }

    // The bytes as given; each Send leaves as its own segment.
    void Send(std::string_view bytes);
    // One request with its terminating zero byte.
    void SendRequest(const std::string& request) { Send(request + '\0'); }

    // The next response without its zero byte; nothing when the server closed the connection first.
    std::optional<std::string> Receive();
    // Everything up to the server's close; a reset after data counts as the close.
    std::string ReadToEnd();
    // Exactly count bytes; throws when the server closes or stays silent first.
    std::string ReadExactly(std::size_t count);

    // Whether the server has not closed the connection (nothing waiting to be read counts as open).
    bool Open();

    // Sends a FIN and keeps reading: a half-close, as a peer that sent its whole request and still waits.
    void ShutdownSending();
    // Closes with a reset instead of an orderly close, as a peer that crashed or timed out does.
    void Abort();
    void Close();

private:
    void Connect(const std::string& from, const std::string& to, uint16_t port);

    int FSocket = -1;
    std::string FPending;  // received beyond what Receive has returned
};

// Sends one request and returns everything the server answered before closing.
std::string Exchange(uint16_t port, std::string_view bytes);
// The same from the numeric source address from to the numeric address to.
std::string Exchange(uint16_t port, std::string_view bytes, const std::string& from,
                     const std::string& to = "127.0.0.1");

// A port nobody held a moment ago, for a server a test starts. It is drawn at random below the system's
// ephemeral ports, so no connection the tests open takes it before the server binds it, and two tests that
// start at once hardly ever draw the same one (a port bound to 0 and released is the next connection's).
uint16_t FreePort();

// A plain listener that occupies a port for as long as it lives.
class TPortBlocker {
public:
    TPortBlocker();
    TPortBlocker(const TPortBlocker&) = delete;
    TPortBlocker& operator=(const TPortBlocker&) = delete;
    ~TPortBlocker();
    uint16_t Port() const { return FPort; }

private:
    const int FSocket;
    uint16_t FPort = 0;
};

// Whether a fresh listener could take the port now (with SO_REUSEADDR, as the server binds).
bool PortIsFree(uint16_t port);

}  // namespace testsupport
