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

TRequestContext::TRequestContext(std::string peer, std::size_t maxWaiting, bool priority)
    : FPeer(std::move(peer))
    , FMaxWaiting(maxWaiting)
    , FPriority(priority)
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
    TRound& round = request && request->Priority() ? FPriorityRound : FRound;
    auto line = std::find_if(round.Lines.begin(), round.Lines.end(),
                             [&peer](const TPeerLine& each) { return each.Peer == peer; });
    if (line == round.Lines.end()) {
        // At the end of the round: after every peer that waits already.
        line = round.Lines.insert(round.Next, TPeerLine{peer, {}});
        if (round.Next == round.Lines.end())
            round.Next = line;
    } else if (request && request->MaxWaiting() > 0 && line->Waiters.size() >= request->MaxWaiting()) {
        throw TReaderTurnRefused("来自 " + peer + " 等待读卡器的请求已达上限");
    }
    TWaiter waiter(request);
    line->Waiters.push_back(&waiter);
    ++FWaiting;
    if (request)
        request->FWaitingIn = this;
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
    TRound& round = FPriorityRound.Lines.empty() ? FRound : FPriorityRound;
    const auto line = round.Next;
    TWaiter* const waiter = line->Waiters.front();
    line->Waiters.pop_front();
    --FWaiting;
    ++FTurnsGiven;
    round.Next = std::next(line) == round.Lines.end() ? round.Lines.begin() : std::next(line);
    DropIfEmpty(round, line);
    if (waiter->Request)
        waiter->Request->FWaitingIn = nullptr;
    waiter->Granted = true;
    waiter->Wake.notify_one();
}

void TReaderTurn::DropIfEmpty(TRound& round, std::list<TPeerLine>::iterator line)
{
    if (!line->Waiters.empty())
        return;
    if (round.Next == line)
        round.Next = std::next(line);
    round.Lines.erase(line);
    if (round.Next == round.Lines.end())
        round.Next = round.Lines.begin();
}

bool TReaderTurn::GiveUp(TRequestContext& request)
{
    std::lock_guard guard(FLock);
    for (TRound* round : {&FPriorityRound, &FRound})
        for (auto line = round->Lines.begin(); line != round->Lines.end(); ++line) {
            const auto found = std::find_if(line->Waiters.begin(), line->Waiters.end(),
                                            [&request](const TWaiter* waiter) { return waiter->Request == &request; });
            if (found == line->Waiters.end())
                continue;
            TWaiter* const waiter = *found;
            line->Waiters.erase(found);
            --FWaiting;
            DropIfEmpty(*round, line);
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
