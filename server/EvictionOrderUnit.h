#pragma once
#include <chrono>
#include <cstddef>
#include <vector>

#include <asio/ip/address.hpp>

// A connection that takes a place within a limit, as the rule for who gives way sees it.
struct TEvictionPlace {
    // Idle: waiting for its request. WaitingForReader: inside its handler, its request still waiting for the
    // reader's turn. Busy: any other work inside its handler, which never gives way.
    enum class TActivity { Idle, WaitingForReader, Busy };

    asio::ip::address Peer;
    bool Priority = false;
    TActivity Activity = TActivity::Idle;
    std::chrono::steady_clock::time_point WaitingSince;  // when the wait for its current request began
};

// The newcomer a limit must make room for.
struct TEvictionNewcomer {
    asio::ip::address Peer;
    bool Priority = false;
};

// The places (every one a limit counts) that may give way for newcomer, the first to give way first, as
// indices into places; the rule is TConnectionTable's (see its class comment). mayGiveUpWaiting: the total
// limit, where a request waiting for the reader may give way too; otherwise the newcomer's peer's own limit.
std::vector<std::size_t> EvictionOrder(const std::vector<TEvictionPlace>& places, const TEvictionNewcomer& newcomer,
                                       bool mayGiveUpWaiting);
