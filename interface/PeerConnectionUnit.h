#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The connection a handler answers on; the server owns it for one request loop.
class TPeerConnection {
public:
    virtual ~TPeerConnection() = default;
    // Sends all bytes in one call; throws std::system_error when the peer has gone.
    virtual void WriteBytes(std::string_view bytes) = 0;
    // On the connection's thread while a request is handled: true once the peer has closed or reset the
    // connection, so nobody reads an answer; a peer that only shut its sending side still waits and is not
    // gone. answerStart, the first bytes of the answer to come, may be sent ahead to tell the two apart; the
    // answer's WriteBytes then leaves them out. A connection without a network peer never goes.
    virtual bool RequesterGone(std::string_view answerStart)
    {
        static_cast<void>(answerStart);
        return false;
    }

    // The peer as "address:port" ("[address]:port" for IPv6) for the log; "" when not known.
    const std::string& PeerName() const { return FPeerName; }
    // The peer's address (IPv4 form for an IPv4-mapped peer); "" where the connection has no network peer.
    const std::string& PeerAddress() const { return FPeerAddress; }
    // Set by whoever accepted the connection, before its first request.
    void SetPeer(const std::string& address, uint16_t port)
    {
        const bool v6 = address.find(':') != std::string::npos;
        FPeerAddress = address;
        FPeerName = (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
    }
    // True for the connection's first request only; called once per request, before it is served.
    bool FirstRequest() { return FRequestsBegun++ == 0; }

private:
    std::string FPeerAddress;
    std::string FPeerName;
    unsigned FRequestsBegun = 0;
};
