/*
 * Queues threads that want the one reader and hands it over peer by peer. A free reader is taken
 * at once; otherwise lock() puts a waiter from its own stack into its peer's line and sleeps until
 * unlock() grants it the turn or GiveUp() withdraws it. Both remove the waiter from its line
 * before waking it, under the same mutex that guards all the queue state.
 */
#include "interface/ReaderTurnUnit.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

TRequestContext*& CurrentContext()
{
    static thread_local TRequestContext* current = nullptr;
    return current;
}

const std::string NoPeer;  // the peer of calls outside a request

}  // namespace

TRequestContext::TRequestContext(std::string peer, std::size_t maxWaiting)
    : FPeer(std::move(peer))
    , FMaxWaiting(maxWaiting)
{
}

TRequestContext* TRequestContext::Current()
{
    return CurrentContext();
}

TRequestContext::TScope::TScope(TRequestContext& context)
    : FPrevious(std::exchange(CurrentContext(), &context))
{
}

TRequestContext::TScope::~TScope()
{
    CurrentContext() = FPrevious;
}

void TReaderTurn::lock()
{
    TRequestContext* const request = TRequestContext::Current();
    const std::string& peer = request ? request->Peer() : NoPeer;
    std::unique_lock guard(FLock);
    if (!FHeld) {
        FHeld = true;
        ++FTurnsGiven;
        return;
    }
    auto line =
        std::find_if(FRound.begin(), FRound.end(), [&peer](const TPeerLine& each) { return each.Peer == peer; });
    // FNext marks the start of a circular order, so inserting before it means being served last.
    // With A, B, C and FNext at B, a new D gives A, D, B, C, served as B, C, A, D.
    if (line == FRound.end()) {
        // At the end of the round: after every peer that waits already.
        line = FRound.insert(FNext, TPeerLine{peer, {}});
        if (FNext == FRound.end())
            FNext = line;
    } else if (request && request->MaxWaiting() > 0 && line->Waiters.size() >= request->MaxWaiting()) {
        // Thrown before anything is queued, so no count or line needs undoing.
        throw TReaderTurnRefused("来自 " + peer + " 等待读卡器的请求已达上限");
    }
    TWaiter waiter(request);
    line->Waiters.push_back(&waiter);
    ++FWaiting;
    if (request)
        request->FWaitingIn = this;
    // The flags, not the wake-up itself, decide when to go on, so a spurious wake-up just sleeps
    // again.
    waiter.Wake.wait(guard, [&waiter] { return waiter.Granted || waiter.GivenUp; });
    if (waiter.GivenUp)
        throw TReaderTurnRefused("来自 " + peer + " 的请求已放弃等待读卡器");
}

void TReaderTurn::unlock()
{
    std::lock_guard guard(FLock);
    if (FWaiting == 0)
        FHeld = false;
    else
        GrantNext();  // handed over: the reader stays held
}

void TReaderTurn::GrantNext()
{
    TPeerLine& line = *FNext;
    TWaiter* const waiter = line.Waiters.front();
    line.Waiters.pop_front();
    --FWaiting;
    ++FTurnsGiven;
    // Taken before the erase, which invalidates FNext. If the last line goes, begin() equals
    // end(), which is the state lock() recognises as an empty round.
    const auto after = std::next(FNext);
    if (line.Waiters.empty())
        FRound.erase(FNext);
    FNext = after == FRound.end() ? FRound.begin() : after;
    if (waiter->Request)
        waiter->Request->FWaitingIn = nullptr;
    waiter->Granted = true;
    // Notified while the caller still holds FLock; otherwise the waiter could return and destroy
    // its condition variable first.
    waiter->Wake.notify_one();
}

bool TReaderTurn::GiveUp(TRequestContext& request)
{
    std::lock_guard guard(FLock);
    for (auto line = FRound.begin(); line != FRound.end(); ++line) {
        const auto found = std::find_if(line->Waiters.begin(), line->Waiters.end(),
                                        [&request](const TWaiter* waiter) { return waiter->Request == &request; });
        if (found == line->Waiters.end())
            continue;
        TWaiter* const waiter = *found;
        line->Waiters.erase(found);
        --FWaiting;
        if (line->Waiters.empty()) {
            const auto after = std::next(line);
            if (FNext == line)
                FNext = after;
            FRound.erase(line);
            if (FNext == FRound.end())
                FNext = FRound.begin();
        }
        request.FWaitingIn = nullptr;
        waiter->GivenUp = true;
        waiter->Wake.notify_one();
        return true;
    }
    return false;
}

std::size_t TReaderTurn::Waiting() const
{
    std::lock_guard guard(FLock);
    return FWaiting;
}

uint64_t TReaderTurn::TurnsGiven() const
{
    std::lock_guard guard(FLock);
    return FTurnsGiven;
}
