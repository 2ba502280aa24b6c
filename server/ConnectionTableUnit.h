#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "common/PeerFilterUnit.h"
#include "interface/ReaderTurnUnit.h"
#include "server/EvictionOrderUnit.h"
#include "server/ServerConnectionUnit.h"
#include "server/ThrottledLogUnit.h"

// The open connections of a request server, each served by a thread of its own, and the limits on them. At
// a peer's own limit its longest-waiting idle connection gives way; at the total limit the peer that holds
// the most connections gives way, with its longest-waiting idle connection or else (to a peer holding fewer)
// its newest request still waiting for the reader's turn (TReaderTurn), and a peer that holds a single
// connection only when every peer holds one. A priority peer's connections give way only to another priority
// peer, and to one of them every other peer's idle connection or waiting request gives way whatever it holds.
// A connection whose request has been read whole is never closed to make room or for its time. A connection
// closed to make room no longer counts: its thread ends alone, and the stop waits for it. Each connection's
// thread runs under a TRequestContext naming its peer.
class TConnectionTable {
public:
    // Waiting for a request, carrying one out, its socket closed and its thread ending, thread ended.
    enum class TState { Waiting, Handling, Closing, Finished };

    using TClock = std::chrono::steady_clock;

    // One connection with the table's account of it; every member but Connection, Peer and Request is
    // guarded by the table's lock. Only the table changes it; its thread hands it back to the table.
    struct TEntry {
        TEntry(const asio::ip::address& peer, std::size_t maxWaiting, bool priority);
        std::unique_ptr<TServerConnection> Connection;
        const asio::ip::address Peer;  // IPv4 form for an IPv4-mapped peer
        bool Priority() const { return Request.Priority(); }
        TRequestContext Request;  // what the handler's thread knows of the request
        TState State = TState::Waiting;
        TClock::time_point WaitingSince;                          // when the wait for the current request began
        TClock::time_point Deadline = TClock::time_point::max();  // the current request must be in by then
        bool Cut = false;  // closed by the table (limit, time or stop): its request reaches no handler
    };

    // What the table allows; Start takes them.
    struct TLimits {
        std::chrono::milliseconds RequestTimeout{0};  // 0: no time limit
        std::size_t MaxConnections = 1;
        std::size_t MaxConnectionsPerPeer = 1;
        TPeerFilter PriorityPeers = TPeerFilter::Parse("", nullptr, TEmptyPeerList::Nobody);  // none
    };

    // Serves an entry's connection on its thread, with BeginHandling and WaitForNextRequest around each
    // request; when it returns, the table closes the connection and marks the entry finished.
    using TServe = std::function<void(TEntry& entry)>;

    // The owner stops the table (BeginStopping, Stop) before it goes.
    TConnectionTable(TThrottledLog& events, TServe serve);
    TConnectionTable(const TConnectionTable&) = delete;
    TConnectionTable& operator=(const TConnectionTable&) = delete;

    // Takes connections from now on within limits; watches the time limit on a thread of its own.
    void Start(const TLimits& limits);
    // Makes room for a connection of peer under both limits and serves it on a thread of its own; closes it
    // (counted as refused) when the limits are filled with connections inside their handlers, no thread can
    // be made, or stopping has begun. Called by one thread at a time (the accepting one).
    void Admit(TSocketHandle socket, const asio::ip::address& peer, uint16_t port, std::size_t maxRequestBytes);

    // On the entry's thread: its request has been read; false when it is not to be handled (stopping began).
    bool BeginHandling(TEntry& entry);
    // On the entry's thread, after a handler that keeps the connection: false once stopping has begun.
    bool WaitForNextRequest(TEntry& entry);

    // Refuses every connection from now on and wakes every wait for room.
    void BeginStopping();
    // After BeginStopping, once no more connections come: closes the connections waiting for a request at
    // once; a connection inside its handler finishes, writes its response and then closes. Waits for every
    // thread; beyond gracePeriod (with one report to busyReport) for threads still inside their handler.
    // The table takes connections again after the next Start.
    void Stop(std::chrono::milliseconds gracePeriod, const std::function<void(std::size_t busy)>& busyReport);

    // Counts since the table was made, and the connections open now; callable from any thread.
    uint64_t Open() const { return FOpen.load(); }
    uint64_t Refused() const { return FRefused.load(); }
    uint64_t Evicted() const { return FEvicted.load(); }
    uint64_t TimedOut() const { return FTimedOut.load(); }

private:
    // Which open connections one limit counts.
    using TEntryFilter = std::function<bool(const TEntry& entry)>;

    void Serve(TEntry& entry);
    // False when a limit is filled with connections inside their handlers (or stopping began).
    bool MakeRoom(std::unique_lock<std::mutex>& lock, const TEntry& newcomer);
    // Whether entry takes a place within the limits: neither cut nor on its way out.
    static bool HoldsPlace(const TEntry& entry);
    // Closes connections counted by a limit until it has room for newcomer. mayGiveUpWaiting: the total
    // limit, where a request waiting for the reader may give way too; otherwise the newcomer's peer's own limit.
    bool MakeRoomWithin(std::unique_lock<std::mutex>& lock, const TEntryFilter& counted, std::size_t limit,
                        bool mayGiveUpWaiting, const TEntry& newcomer);
    // A place-holding entry as the eviction rule sees it.
    static TEvictionPlace PlaceOf(const TEntry& entry);
    // Closes entry if it is idle or its request still waits for the reader; false when it is busy.
    bool Evict(TEntry& entry);
    void SetState(TEntry& entry, TState state);
    void WatchDeadlines();
    // Frees the finished connections, joining their threads; without waitForThreads only those whose thread
    // has ended.
    void ReapFinishedConnections(bool waitForThreads);
    void WaitForConnections(std::chrono::milliseconds gracePeriod,
                            const std::function<void(std::size_t busy)>& busyReport);

    TThrottledLog& FEvents;
    const TServe FServe;
    TLimits FLimits;              // set by Start, read-only while taking connections
    std::thread FDeadlineThread;  // only with a time limit

    std::mutex FLock;                            // guards everything below and the entries' state
    std::condition_variable FStateChanged;       // a connection changed its state, or stopping began
    std::condition_variable FStoppingDeadlines;  // for the deadline thread alone
    bool FStopping = false;
    std::list<TEntry> FConnections;

    std::atomic<uint64_t> FOpen{0};
    std::atomic<uint64_t> FRefused{0};
    std::atomic<uint64_t> FEvicted{0};
    std::atomic<uint64_t> FTimedOut{0};
};
