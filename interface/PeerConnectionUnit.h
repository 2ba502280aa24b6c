#pragma once
#include <string>
#include <string_view>

// The connection a handler answers on; the server owns it for one request loop.
class TPeerConnection {
public:
    virtual ~TPeerConnection() = default;
    // Sends all bytes in one call; throws std::system_error when the peer has gone.
    virtual void WriteBytes(std::string_view bytes) = 0;
    // The peer's address (IPv4 form for an IPv4-mapped peer); "" where the connection has no network peer.
    virtual std::string PeerAddress() const { return {}; }
};
