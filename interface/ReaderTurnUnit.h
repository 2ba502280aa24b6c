#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>

class TReaderTurn;

// What the request server tells the code that runs on a connection's thread about the request: whose it
// is, how many of that peer's requests may wait for the reader, and whether the peer has priority. The
// server also uses it to give up a request that is still waiting for the reader (see TReaderTurn::GiveUp).
class TRequestContext {
public:
    // peer: the peer's address; maxWaiting: how many of its requests may wait at once (0: no limit);
    // priority: its requests reach the reader before those of peers without it.
    TRequestContext(std::string peer, std::size_t maxWaiting, bool priority = false);
    TRequestContext(const TRequestContext&) = delete;
    TRequestContext& operator=(const TRequestContext&) = delete;

    const std::string& Peer() const { return FPeer; }
    std::size_t MaxWaiting() const { return FMaxWaiting; }
    bool Priority() const { return FPriority; }
    // The turn this request waits in now, or nullptr: while it is not waiting, it cannot be given up.
    TReaderTurn* WaitingIn() const { return FWaitingIn.load(); }

    // The context of the request the calling thread serves; nullptr outside a request (the main thread).
    static TRequestContext* Current();

    // Makes context the calling thread's current one for its lifetime, then puts the previous one back.
    class TScope {
    public:
        explicit TScope(TRequestContext& context);
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        TRequestContext* FPrevious;
    };

private:
    friend class TReaderTurn;

    const std::string FPeer;
    const std::size_t FMaxWaiting;
    const bool FPriority;
    std::atomic<TReaderTurn*> FWaitingIn{nullptr};  // set and cleared by the turn under its lock
};

// Thrown by TReaderTurn::lock when the request may not wait for the reader: its peer has its limit of
// requests waiting already, or the server gave the request up to make room for another peer.
class TReaderTurnRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A lock over the one reader that serves its waiters fairly between peers: in turn by peer (round robin
// between peer addresses), and first come first served within a peer. A peer that starts waiting joins
// at the end of the round, so a request waits at most for the holder and one turn of every other peer
// that waits. Priority peers have a round of their own, served first: a priority request waits at most for
// the holder and one turn of every other priority peer that waits. The peer is the calling thread's
// TRequestContext; calls outside a request (the window, the start-up) count as one peer of their own with
// no limit and no priority.
// Usable with std::lock_guard like a mutex; not recursive.
class TReaderTurn {
public:
    TReaderTurn() = default;
    TReaderTurn(const TReaderTurn&) = delete;
    TReaderTurn& operator=(const TReaderTurn&) = delete;

    // Waits for the calling request's turn and takes the reader; throws TReaderTurnRefused (see there).
    void lock();
    // Gives the reader to the next waiter in the fair order.
    void unlock();

    // Takes request out of the waiting line if it waits here now, so that its lock() throws; false when it
    // holds the reader, is not waiting, or was given up already. Callable from any thread.
    bool GiveUp(TRequestContext& request);

    // Requests waiting now, and turns given since the start (for tests and figures).
    std::size_t Waiting() const;
    uint64_t TurnsGiven() const;

private:
    struct TWaiter {
        explicit TWaiter(TRequestContext* request)
            : Request(request)
        {
        }
        TRequestContext* const Request;  // nullptr outside a request
        bool Granted = false;
        bool GivenUp = false;
        std::condition_variable Wake;
    };
    struct TPeerLine {
        std::string Peer;
        std::list<TWaiter*> Waiters;  // first come first served
    };
    // Peers with waiting requests in the order of the round; Next is the one served next.
    struct TRound {
        std::list<TPeerLine> Lines;
        std::list<TPeerLine>::iterator Next = Lines.end();
    };

    // Under FLock, with the reader free and someone waiting: grants the next turn, priority round first.
    void GrantNext();
    // Under FLock: removes line from round once it has no waiter left, keeping the round's next in place.
    static void DropIfEmpty(TRound& round, std::list<TPeerLine>::iterator line);

    mutable std::mutex FLock;  // guards everything below
    bool FHeld = false;
    TRound FPriorityRound;
    TRound FRound;
    std::size_t FWaiting = 0;
    uint64_t FTurnsGiven = 0;
};
