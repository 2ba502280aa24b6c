#include "server/EvictionOrderUnit.h"

#include <algorithm>
#include <map>

std::vector<std::size_t> EvictionOrder(const std::vector<TEvictionPlace>& places, const TEvictionNewcomer& newcomer,
                                       bool mayGiveUpWaiting)
{
    using TActivity = TEvictionPlace::TActivity;
    // How many places each peer holds, the newcomer's own counted with it.
    std::map<asio::ip::address, std::size_t> held{{newcomer.Peer, 1}};
    for (const TEvictionPlace& place : places)
        ++held[place.Peer];
    const std::size_t newcomerHolds = held[newcomer.Peer];
    std::size_t most = 0;
    for (const auto& [address, count] : held)
        most = std::max(most, count);
    struct TCandidate {
        std::size_t Index;
        std::size_t Held;
        bool Waiting;  // for the reader, inside the handler
    };
    std::vector<TCandidate> candidates;
    for (std::size_t index = 0; index < places.size(); ++index) {
        const TEvictionPlace& place = places[index];
        // A priority peer's place is kept from the others; the others' give way to it whatever they hold.
        if (place.Priority && !newcomer.Priority)
            continue;
        const bool forPriority = newcomer.Priority && !place.Priority;
        const std::size_t count = held[place.Peer];
        if (count < 2 && most > 1 && !forPriority)
            continue;  // a peer's only connection gives way only when every peer holds one
        // Work already under way gives way only to a peer that holds fewer, so that peers of a flood
        // do not push out each other's requests in turn.
        const bool waiting = place.Activity == TActivity::WaitingForReader;
        if (place.Activity == TActivity::Idle ||
            (mayGiveUpWaiting && waiting && (count > newcomerHolds || forPriority)))
            candidates.push_back({index, count, waiting});
    }
    // The most connections first; an idle connection, longest waiting first, before a request waiting
    // for the reader, the one to be served last first.
    std::sort(candidates.begin(), candidates.end(), [&places](const TCandidate& left, const TCandidate& right) {
        if (left.Held != right.Held)
            return left.Held > right.Held;
        if (left.Waiting != right.Waiting)
            return !left.Waiting;
        const auto leftSince = places[left.Index].WaitingSince, rightSince = places[right.Index].WaitingSince;
        return left.Waiting ? leftSince > rightSince : leftSince < rightSince;
    });
    std::vector<std::size_t> order;
    order.reserve(candidates.size());
    for (const TCandidate& candidate : candidates)
        order.push_back(candidate.Index);
    return order;
}
