/*
 * Keeps connections within a total limit, a per-peer limit and a request deadline by waking
 * sockets; each connection's own thread then does the closing. Admit adds an entry, RequestIn and
 * AwaitNextRequest switch it between exempt and waiting, and Closed must come last because it
 * destroys the entry. The watcher thread scans the same list under the same lock and sleeps until
 * the earliest deadline.
 */
#include "server/HttpConnectionGuardUnit.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

THttpConnectionGuard::THttpConnectionGuard(const TLimits& limits, TClosingSink closing)
    : FLimits(limits)
    , FClosing(std::move(closing))
{
    if (FLimits.RequestDeadline.count() > 0)
        FWatcher.Start([this] { WatchDeadlines(); });
}

THttpConnectionGuard::~THttpConnectionGuard()
{
    // The watcher walks FEntries, so it ends before the duplicates are closed; the loop below
    // takes no lock.
    FWatcher.Stop();
    for (const TEntry& entry : FEntries)
        CloseSocket(entry.Socket);
}

THttpConnectionGuard::TEntry* THttpConnectionGuard::Admit(TSocketHandle socket, const asio::ip::address& peer)
{
    // Copies of the addresses, because Closed can erase a victim's entry as soon as the lock is
    // released.
    std::vector<asio::ip::address> gaveWay;
    TEntry* admitted = nullptr;
    {
        std::lock_guard lock(FLock);
        while (!HasRoomFor(peer)) {
            TEntry* victim = GivingWay(peer);
            if (!victim)
                break;
            gaveWay.push_back(victim->Peer);
            Cut(*victim);
        }
        // Checked again since the loop also ends when nobody can give way. A failed duplication is
        // refused and reported as NoRoom too.
        const TSocketHandle duplicate = HasRoomFor(peer) ? DuplicateSocket(socket) : NoSocket;
        if (duplicate != NoSocket) {
            FEntries.push_back({duplicate, peer, TClock::now(), false, false});
            // List elements keep their address while others come and go, so the pointer holds
            // until Closed.
            admitted = &FEntries.back();
        }
    }
    // With no other entry waiting, the watcher sleeps without a time limit and must be woken to
    // see the new deadline.
    FWake.notify_all();
    if (FClosing) {
        for (const asio::ip::address& victim : gaveWay)
            FClosing(THttpClosing::GaveWay, victim);
        if (!admitted)
            FClosing(THttpClosing::NoRoom, peer);
    }
    return admitted;
}

bool THttpConnectionGuard::HasRoomFor(const asio::ip::address& peer) const
{
    std::size_t open = 0, ofPeer = 0;
    for (const TEntry& entry : FEntries)
        if (!entry.Cut) {
            ++open;
            ofPeer += entry.Peer == peer ? 1 : 0;
        }
    return open < FLimits.MaxConnections && ofPeer < FLimits.MaxConnectionsPerPeer;
}

THttpConnectionGuard::TEntry* THttpConnectionGuard::GivingWay(const asio::ip::address& peer)
{
    std::map<asio::ip::address, std::size_t> held;
    std::map<asio::ip::address, TEntry*> longestWaiting;
    for (TEntry& entry : FEntries) {
        if (entry.Cut)
            continue;
        ++held[entry.Peer];
        TEntry*& longest = longestWaiting[entry.Peer];
        if (!entry.RequestIn && (!longest || entry.WaitingSince < longest->WaitingSince))
            longest = &entry;
    }
    const bool atOwnLimit = held[peer] >= FLimits.MaxConnectionsPerPeer;
    TEntry* victim = nullptr;
    std::size_t victimHeld = 0;
    for (const auto& [address, candidate] : longestWaiting) {
        // A null candidate means that all of that peer's requests are in. Counts leave out the
        // newcomer: if A and B hold 2 each at a total limit of 4 and A connects, B is passed over
        // (2 <= 2) and A's own waiting entry goes; if C, holding none, connects, both qualify and
        // the longer-waiting entry goes.
        if (!candidate || (atOwnLimit ? address != peer : address != peer && held[address] <= held[peer]))
            continue;
        const std::size_t count = held[address];
        if (!victim || count > victimHeld || (count == victimHeld && candidate->WaitingSince < victim->WaitingSince)) {
            victim = candidate;
            victimHeld = count;
        }
    }
    return victim;
}

void THttpConnectionGuard::RequestIn(TEntry& entry)
{
    std::lock_guard lock(FLock);
    // No wake is needed: at worst the watcher wakes at the old deadline, skips this entry and
    // sleeps again.
    entry.RequestIn = true;
}

void THttpConnectionGuard::AwaitNextRequest(TEntry& entry)
{
    {
        std::lock_guard lock(FLock);
        entry.RequestIn = false;
        entry.WaitingSince = TClock::now();
    }
    FWake.notify_all();
}

void THttpConnectionGuard::Closed(TEntry& entry)
{
    std::lock_guard lock(FLock);
    // Closed under the lock, so that Cut cannot wake a handle that is already closed.
    CloseSocket(entry.Socket);
    FEntries.remove_if([&entry](const TEntry& held) { return &held == &entry; });
}

void THttpConnectionGuard::Cut(TEntry& entry)
{
    // The connection's own thread then reads the end and closes it.
    WakeSocket(entry.Socket);
    // Frees the place in the counts at once, though the entry stays listed until Closed.
    entry.Cut = true;
}

void THttpConnectionGuard::WatchDeadlines()
{
    std::unique_lock lock(FLock);
    while (!FWatcher.Stopping()) {
        const TClock::time_point now = TClock::now();
        TClock::time_point next = TClock::time_point::max();
        std::vector<asio::ip::address> late;
        for (TEntry& entry : FEntries) {
            if (entry.Cut || entry.RequestIn)
                continue;
            const TClock::time_point due = entry.WaitingSince + FLimits.RequestDeadline;
            if (due <= now) {
                Cut(entry);
                late.push_back(entry.Peer);
            } else {
                next = std::min(next, due);
            }
        }
        if (!late.empty() && FClosing) {
            lock.unlock();
            for (const asio::ip::address& peer : late)
                FClosing(THttpClosing::Late, peer);
            lock.lock();
            // The list may have changed while the lock was released, which makes next stale, so
            // the scan starts over.
            continue;
        }
        if (next == TClock::time_point::max())
            FWake.wait(lock);
        else
            FWake.wait_until(lock, next);
    }
}
