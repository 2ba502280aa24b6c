// The socket seam on loopback: what every platform's implementation must do. A wake ends a call that is
// blocked (or about to block) on the socket from another thread, whichever call it is; a listener on "::"
// names an IPv4 peer in its IPv4 form; a look tells a half-closed peer from an ended connection.
#include "interface/SocketUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A connected pair on loopback and the listening socket it came from; all closed at the end.
struct TLoopback {
    TSocketHandle Listening = NoSocket;
    TSocketHandle Client = NoSocket;
    TAccepted Server;

    explicit TLoopback(const std::string& listenAddress = "127.0.0.1", const std::string& clientAddress = "127.0.0.1")
    {
        Listening = OpenListeningSocket(asio::ip::make_address(listenAddress), 0, TKeepAlive::On);
        Client = ConnectTo(asio::ip::make_address(clientAddress), LocalPortOf(Listening), 5s);
        Server = AcceptConnection(Listening);
    }
    ~TLoopback()
    {
        for (const TSocketHandle socket : {Listening, Client, Server.Socket})
            if (socket != NoSocket)
                CloseSocket(socket);
    }
};

struct TBlockedCall {
    const char* Name;
    // Blocks on one socket of the pair until it is woken; returns what it saw, "woken" when it ended as a
    // woken call must.
    std::function<std::string(TLoopback& pair)> Call;
    // The socket the call blocks on.
    TSocketHandle TLoopback::*Socket;
};

TEST(SocketTest, AWakeFromAnotherThreadEndsEachBlockingCallAndEveryLaterOne)
{
    const TBlockedCall calls[] = {
        {"accept",
         [](TLoopback& pair) {
             const TAccepted accepted = AcceptConnection(pair.Listening);
             if (accepted.Socket != NoSocket)
                 CloseSocket(accepted.Socket);
             return accepted.Socket == NoSocket && !accepted.RetryAtOnce ? "woken" : "accepted";
         },
         &TLoopback::Listening},
        {"receive",
         [](TLoopback& pair) {
             char byte = 0;
             const TSocketTransfer received = Receive(pair.Client, &byte, 1, TSocketWait::Wait);
             return received.Bytes == 0 ? "woken" : "received";
         },
         &TLoopback::Client},
        {"look",
         [](TLoopback& pair) {
             const TSocketLook looked = LookAtSocket(pair.Client, TSocketEvent::Readable, NoTimeLimit);
             return looked.Ended && !looked.Failed ? "woken" : "looked";
         },
         &TLoopback::Client},
    };
    for (const TBlockedCall& call : calls) {
        SCOPED_TRACE(call.Name);
        TLoopback pair;
        ASSERT_NE(pair.Server.Socket, NoSocket);
        std::string seen;
        std::thread blocked([&] { seen = call.Call(pair); });
        // Whether the call has begun to wait or not yet, the wake ends it.
        WakeSocket(pair.*call.Socket);
        blocked.join();
        EXPECT_EQ(seen, "woken");
        EXPECT_EQ(call.Call(pair), "woken") << "a call after the wake";
    }
}

TEST(SocketTest, AListenerOnBothFamiliesNamesAnIpv4PeerInItsIpv4FormAndItsPort)
{
    TLoopback pair("::", "127.0.0.1");
    ASSERT_NE(pair.Server.Socket, NoSocket);
    EXPECT_EQ(pair.Server.Peer.to_string(), "127.0.0.1");
    EXPECT_NE(pair.Server.PeerPort, 0);
    EXPECT_NE(pair.Server.PeerPort, LocalPortOf(pair.Listening));
    EXPECT_EQ(LocalAddressOf(pair.Server.Socket).to_string(), "127.0.0.1");
}

TEST(SocketTest, APeekLeavesTheBytesAndALookTellsAHalfClosedPeerFromAnEndedConnection)
{
    TLoopback pair;
    ASSERT_NE(pair.Server.Socket, NoSocket);
    char bytes[8] = {};
    EXPECT_TRUE(Receive(pair.Server.Socket, bytes, sizeof bytes, TSocketWait::NoWait).WouldWait);
    EXPECT_TRUE(Peek(pair.Server.Socket, bytes, sizeof bytes).WouldWait);
    EXPECT_FALSE(LookAtSocket(pair.Server.Socket, TSocketEvent::PeerFinished, 0ms).PeerFinished);

    ASSERT_EQ(Send(pair.Client, std::string_view("ab\0", 3), TSocketWait::Wait).Bytes, 3u);
    // Seen readable once it has come, then peeked at without taking it.
    EXPECT_TRUE(LookAtSocket(pair.Server.Socket, TSocketEvent::Readable, NoTimeLimit).Readable);
    EXPECT_EQ(Peek(pair.Server.Socket, bytes, sizeof bytes).Bytes, 3u);
    EXPECT_EQ(Receive(pair.Server.Socket, bytes, sizeof bytes, TSocketWait::NoWait).Bytes, 3u);
    EXPECT_EQ(std::string(bytes, 3), std::string("ab\0", 3));

    // The client closes: its FIN is seen, and the server may still answer.
    CloseSocket(pair.Client);
    pair.Client = NoSocket;
    const TSocketLook finished = LookAtSocket(pair.Server.Socket, TSocketEvent::PeerFinished, NoTimeLimit);
    EXPECT_TRUE(finished.PeerFinished);
    EXPECT_FALSE(finished.Ended);
    const TSocketTransfer end = Receive(pair.Server.Socket, bytes, sizeof bytes, TSocketWait::NoWait);
    EXPECT_EQ(end.Bytes, 0u);
    EXPECT_FALSE(end.WouldWait);
    EXPECT_FALSE(end.Error);

    // The answer meets the closed client's reset: the connection has ended.
    Send(pair.Server.Socket, "answer", TSocketWait::Wait);
    EXPECT_TRUE(LookAtSocket(pair.Server.Socket, TSocketEvent::EndOnly, NoTimeLimit).Ended);
}

}  // namespace
