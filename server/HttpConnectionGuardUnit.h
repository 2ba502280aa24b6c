#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include <asio/ip/address.hpp>

#include "common/WorkerThreadUnit.h"
#include "interface/SocketUnit.h"

// Why the HTTP endpoint closed a connection without an answer.
enum class THttpClosing {
    NotAllowed,  // the peer is not on the allowed list
    NoRoom,      // at a limit, and every place it leaves holds a request that is in
    GaveWay,     // its request was not in, and a newcomer needed its place
    Late,        // its request was not in by the deadline
};

// The HTTP endpoint's open connections under the connection limits and the request deadline. A connection
// whose request is not in (a slow head or body, or a kept connection between requests) gives way to a newcomer
// at a limit: at the newcomer's peer's own limit that peer's longest-waiting one; at the total limit the
// longest-waiting one of the peer that holds the most, the newcomer's own or one that holds more than it. It is
// woken and closed by its own thread when its request is not in by the deadline. A connection whose request is in is
// never closed here. Every peer, 127.0.0.1 among them, meets the same limits. Thread-safe.
class THttpConnectionGuard {
public:
    using TClock = std::chrono::steady_clock;
    // Told of each connection refused or closed here, without the guard's lock held.
    using TClosingSink = std::function<void(THttpClosing why, const asio::ip::address& peer)>;

    struct TLimits {
        std::size_t MaxConnections = 64;
        std::size_t MaxConnectionsPerPeer = 16;
        // How long a whole request may take from the accept, or from the previous answer of a kept
        // connection; 0: no deadline.
        std::chrono::milliseconds RequestDeadline{0};
    };

    // One open connection; only the guard changes it.
    struct TEntry {
        TSocketHandle Socket = NoSocket;  // a duplicate of the connection's, so a wake never meets a reused number
        asio::ip::address Peer;
        TClock::time_point WaitingSince;  // for its current request
        bool RequestIn = false;
        bool Cut = false;  // woken here: on its way out, no longer counted
    };

    THttpConnectionGuard(const TLimits& limits, TClosingSink closing);
    // Closes the duplicates of the entries left; their connections must be gone.
    ~THttpConnectionGuard();
    THttpConnectionGuard(const THttpConnectionGuard&) = delete;
    THttpConnectionGuard& operator=(const THttpConnectionGuard&) = delete;

    // A new connection on socket (not taken over) from peer: its entry, making room as the class comment says;
    // nullptr when no room can be made, and the caller closes it.
    TEntry* Admit(TSocketHandle socket, const asio::ip::address& peer);
    // The entry's request is in whole: it no longer gives way and has no deadline.
    void RequestIn(TEntry& entry);
    // The entry's answer is sent and its connection waits for another request, under a new deadline.
    void AwaitNextRequest(TEntry& entry);
    // The connection is gone; entry is no longer valid.
    void Closed(TEntry& entry);

private:
    // Whether both limits leave a place for one more connection of peer.
    bool HasRoomFor(const asio::ip::address& peer) const;
    // The connection that gives way for a newcomer of peer, nullptr when none may.
    TEntry* GivingWay(const asio::ip::address& peer);
    void Cut(TEntry& entry);
    void WatchDeadlines();

    const TLimits FLimits;
    const TClosingSink FClosing;
    std::mutex FLock;  // guards everything below
    std::condition_variable FWake;
    std::list<TEntry> FEntries;
    TWorkerThread FWatcher{FLock, FWake};  // runs only with a deadline
};
