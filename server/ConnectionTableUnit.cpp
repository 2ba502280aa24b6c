#include "server/ConnectionTableUnit.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "common/SecondsTextUnit.h"

TConnectionTable::TEntry::TEntry(const asio::ip::address& peer, std::size_t maxWaiting, bool priority)
    : Peer(peer)
    , Request(peer.to_string(), maxWaiting, priority)
{
}

TConnectionTable::TConnectionTable(TThrottledLog& events, TServe serve)
    : FEvents(events)
    , FServe(std::move(serve))
{
}

void TConnectionTable::Start(const TLimits& limits)
{
    FLimits = limits;
    if (FLimits.RequestTimeout.count() > 0)
        FDeadlineThread = std::thread(&TConnectionTable::WatchDeadlines, this);
}

void TConnectionTable::Admit(TSocketHandle socket, const asio::ip::address& peer, uint16_t port,
                             std::size_t maxRequestBytes)
{
    // Ended threads give their stacks back just before the next thread is created; one still ending is
    // left for a later admission, so that no connection waits for another's thread.
    ReapFinishedConnections(false);
    // Made before the lock is taken, and its thread after it is given back: the lock is the deadline
    // thread's and every connection's too.
    std::list<TEntry> admitted;
    TEntry& entry = admitted.emplace_back(peer, FLimits.MaxConnectionsPerPeer, FLimits.PriorityPeers.Admits(peer));
    entry.Connection = std::make_unique<TServerConnection>(socket, maxRequestBytes);
    entry.Connection->SetPeer(peer.to_string(), port);
    {
        std::unique_lock lock(FLock);
        if (!MakeRoom(lock, entry) || FStopping) {
            ++FRefused;
            return;
        }
        entry.WaitingSince = TClock::now();
        if (FLimits.RequestTimeout.count() > 0)
            entry.Deadline = entry.WaitingSince + FLimits.RequestTimeout;
        FConnections.splice(FConnections.end(), admitted);
        ++FOpen;  // before the thread, which may end at once
    }
    try {
        entry.Connection->StartThread([this, &entry] { Serve(entry); });
    } catch (const std::system_error&) {
        // No thread to serve it: the peer sees the connection closed. Only this thread removes entries.
        const std::lock_guard guard(FLock);
        FConnections.remove_if([&entry](const TEntry& each) { return &each == &entry; });
        --FOpen;
        ++FRefused;
    }
}

void TConnectionTable::Serve(TEntry& entry)
{
    {
        const TRequestContext::TScope request(entry.Request);
        FServe(entry);
        SetState(entry, TState::Closing);
        entry.Connection->Close();
    }
    --FOpen;
    SetState(entry, TState::Finished);
}

bool TConnectionTable::MakeRoom(std::unique_lock<std::mutex>& lock, const TEntry& newcomer)
{
    const asio::ip::address& peer = newcomer.Peer;
    const auto samePeer = [&peer](const TEntry& entry) { return entry.Peer == peer; };
    const auto every = [](const TEntry&) { return true; };
    // Within its own limit a peer's requests keep their order: only its idle connections give way.
    return MakeRoomWithin(lock, samePeer, FLimits.MaxConnectionsPerPeer, false, newcomer) &&
           MakeRoomWithin(lock, every, FLimits.MaxConnections, true, newcomer);
}

bool TConnectionTable::HoldsPlace(const TEntry& entry)
{
    return !entry.Cut && (entry.State == TState::Waiting || entry.State == TState::Handling);
}

bool TConnectionTable::MakeRoomWithin(std::unique_lock<std::mutex>& lock, const TEntryFilter& counted,
                                      std::size_t limit, bool mayGiveUpWaiting, const TEntry& newcomer)
{
    const std::string peer = newcomer.Peer.to_string();
    // Only when the limit is reached: the accept path builds no text.
    const auto limitText = [&] {
        return mayGiveUpWaiting ? "连接数已达上限 " + std::to_string(limit)
                                : "来自 " + peer + " 的连接数已达上限 " + std::to_string(limit);
    };
    // A connection cut or done no longer counts: its thread finishes alone, and the stop waits for it.
    const auto countedNow = [&counted](const TEntry& entry) { return HoldsPlace(entry) && counted(entry); };
    for (;;) {
        const auto open = static_cast<std::size_t>(std::count_if(FConnections.begin(), FConnections.end(), countedNow));
        if (open < limit)
            return true;
        // Only at the limit: the accept path builds no list.
        std::vector<TEntry*> holders;
        std::vector<TEvictionPlace> places;
        for (TEntry& entry : FConnections)
            if (countedNow(entry)) {
                holders.push_back(&entry);
                places.push_back(PlaceOf(entry));
            }
        TEntry* victim = nullptr;
        for (const std::size_t index : EvictionOrder(places, {newcomer.Peer, newcomer.Priority()}, mayGiveUpWaiting))
            if (Evict(*holders[index])) {
                victim = holders[index];
                break;
            }
        const std::string text = limitText();
        if (!victim) {
            lock.unlock();
            FEvents.Add(text + " busy", text + "，且都在处理请求，关闭 " + peer + " 的新连接");
            lock.lock();
            return false;
        }
        ++FEvicted;
        const std::string victimPeer = victim->Peer.to_string();
        const bool wasIdle = victim->State == TState::Waiting;
        lock.unlock();
        FEvents.Add(text + (wasIdle ? " evicted" : " given up"),
                    text + (wasIdle ? "，关闭 " + victimPeer + " 等待最久的空闲连接"
                                    : "，关闭 " + victimPeer + " 仍在等待读卡器的最新请求"));
        lock.lock();
    }
}

TEvictionPlace TConnectionTable::PlaceOf(const TEntry& entry)
{
    using TActivity = TEvictionPlace::TActivity;
    TActivity activity = TActivity::Busy;
    if (entry.State == TState::Waiting)
        activity = TActivity::Idle;
    else if (entry.State == TState::Handling && entry.Request.WaitingIn() != nullptr)
        activity = TActivity::WaitingForReader;
    return {entry.Peer, entry.Priority(), activity, entry.WaitingSince};
}

bool TConnectionTable::Evict(TEntry& entry)
{
    if (entry.State == TState::Waiting) {
        if (!entry.Connection->InterruptIfIdle())
            return false;
    } else {
        TReaderTurn* const turn = entry.Request.WaitingIn();
        if (!turn || !turn->GiveUp(entry.Request))
            return false;
        entry.Connection->Interrupt();  // nothing more is sent on it
    }
    entry.Cut = true;
    return true;
}

void TConnectionTable::SetState(TEntry& entry, TState state)
{
    std::lock_guard guard(FLock);
    entry.State = state;
    FStateChanged.notify_all();
}

bool TConnectionTable::BeginHandling(TEntry& entry)
{
    std::lock_guard guard(FLock);
    // A request taken whole is never cut for a limit or its time (TServerConnection::InterruptIfIdle).
    if (FStopping)
        return false;
    entry.State = TState::Handling;
    return true;
}

bool TConnectionTable::WaitForNextRequest(TEntry& entry)
{
    std::lock_guard guard(FLock);
    if (FStopping)
        return false;
    // The time limit runs from the accept: a connection kept open for further requests may stay idle,
    // as the door-lock PMS expects; it is still the first to give way when the connections run out.
    entry.State = TState::Waiting;
    entry.WaitingSince = TClock::now();
    entry.Deadline = TClock::time_point::max();
    return true;
}

void TConnectionTable::WatchDeadlines()
{
    const std::string lateText = " 的连接在 " + SecondsText(FLimits.RequestTimeout) + " 秒内未送完请求，已关闭";
    std::unique_lock lock(FLock);
    while (!FStopping) {
        const TClock::time_point now = TClock::now();
        TClock::time_point next = TClock::time_point::max();
        std::vector<std::string> late;
        for (TEntry& entry : FConnections) {
            if (entry.State != TState::Waiting || entry.Cut || entry.Deadline == TClock::time_point::max())
                continue;
            if (entry.Deadline > now) {
                next = std::min(next, entry.Deadline);
            } else if (entry.Connection->InterruptIfIdle()) {
                entry.Cut = true;
                ++FTimedOut;
                late.push_back(entry.Peer.to_string());
            } else {
                entry.Deadline = TClock::time_point::max();  // in in time: handled, however late its thread takes it
            }
        }
        if (!late.empty()) {
            lock.unlock();
            for (const std::string& peer : late)
                FEvents.Add("late " + peer, peer + lateText);
            lock.lock();
        } else {
            // A connection accepted from now on is due no earlier than a time limit from now, so no new
            // connection needs to wake this thread.
            FStoppingDeadlines.wait_until(lock,
                                          next == TClock::time_point::max() ? now + FLimits.RequestTimeout : next);
        }
    }
}

void TConnectionTable::BeginStopping()
{
    {
        std::lock_guard guard(FLock);
        FStopping = true;
    }
    FStateChanged.notify_all();
    FStoppingDeadlines.notify_all();
}

void TConnectionTable::Stop(std::chrono::milliseconds gracePeriod,
                            const std::function<void(std::size_t busy)>& busyReport)
{
    if (FDeadlineThread.joinable())
        FDeadlineThread.join();
    {
        // A connection inside the handler is left alone: it writes its response, then closes.
        std::lock_guard guard(FLock);
        for (TEntry& entry : FConnections)
            if (entry.State == TState::Waiting) {
                entry.Cut = true;
                entry.Connection->Interrupt();
            }
    }
    WaitForConnections(gracePeriod, busyReport);
    std::lock_guard guard(FLock);
    FStopping = false;
}

void TConnectionTable::ReapFinishedConnections(bool waitForThreads)
{
    std::list<TEntry> finished;
    {
        std::lock_guard guard(FLock);
        for (auto it = FConnections.begin(); it != FConnections.end();) {
            const auto next = std::next(it);
            if (it->State == TState::Finished)
                finished.splice(finished.end(), FConnections, it);
            it = next;
        }
    }
    std::list<TEntry> ending;
    for (auto it = finished.begin(); it != finished.end();) {
        const auto next = std::next(it);
        if (waitForThreads)
            it->Connection->JoinThread();
        else if (!it->Connection->TryJoinThread())
            ending.splice(ending.end(), finished, it);
        it = next;
    }
    std::lock_guard guard(FLock);
    FConnections.splice(FConnections.end(), ending);
}

void TConnectionTable::WaitForConnections(std::chrono::milliseconds gracePeriod,
                                          const std::function<void(std::size_t busy)>& busyReport)
{
    std::unique_lock lock(FLock);
    const auto allFinished = [this] {
        return std::all_of(FConnections.begin(), FConnections.end(),
                           [](const TEntry& entry) { return entry.State == TState::Finished; });
    };
    if (!FStateChanged.wait_for(lock, gracePeriod, allFinished)) {
        const auto busy = std::count_if(FConnections.begin(), FConnections.end(),
                                        [](const TEntry& entry) { return entry.State != TState::Finished; });
        lock.unlock();
        if (busyReport)
            busyReport(static_cast<std::size_t>(busy));
        lock.lock();
        // The device must not be freed under a handler that is still using it.
        FStateChanged.wait(lock, allFinished);
    }
    lock.unlock();
    ReapFinishedConnections(true);
}
