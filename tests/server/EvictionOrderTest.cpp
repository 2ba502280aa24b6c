/*
 * Checks in which order open connections give way to a newcomer, as a table of cases run through
 * one parameterized test, with no sockets or threads. Each case describes its places in short
 * form; the test turns them into TEvictionPlace values, calls EvictionOrder once and compares the
 * whole result with the expected sequence. The cases share no state, so each can run alone.
 * Expected results are positions in the case's own list, so reordering a case's places changes its
 * answer.
 */
#include "server/EvictionOrderUnit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"

namespace {

using TActivity = TEvictionPlace::TActivity;
constexpr TActivity Idle = TActivity::Idle, Waiting = TActivity::WaitingForReader, Busy = TActivity::Busy;

// A place in a case: its peer (the last byte of 10.0.0.x), what it does, since when (seconds), whether its
// peer has priority.
struct TPlace {
    int Peer;
    TActivity Activity;
    // A point in time, not an age: the smaller value has been in its state longer. Idle since 1
    // goes before idle since 2, whereas of two waiting requests of one peer the later one goes
    // first.
    int Since;
    // Belongs to the peer but is given per place, so a row sets it on every place of a priority
    // peer.
    bool Priority = false;
};

struct TEvictionCase {
    // Also the source of the test's name: "nothing may give way", the third case, becomes
    // nothing_may_give_way_2.
    std::string Description;
    std::vector<TPlace> Places;
    // Not among Places, yet counted for its peer: with one place of peer 1 listed and a newcomer
    // from 1, that peer holds two.
    int Newcomer;
    bool NewcomerPriority;
    bool MayGiveUpWaiting;  // the total limit; otherwise the newcomer's peer's own
    // Indices into Places, the first to give way first. A place that must stay is absent, and an
    // empty list means that nobody makes room.
    std::vector<std::size_t> Order;
};

// Takes 0 to 255; make_address throws on text that is no address, so a larger number fails the
// case.
asio::ip::address Peer(int last)
{
    return asio::ip::make_address("10.0.0." + std::to_string(last));
}

class EvictionOrderTest : public testing::TestWithParam<TEvictionCase> {};

TEST_P(EvictionOrderTest, GivesTheOrderOfWhoGivesWay)
{
    const TEvictionCase& c = GetParam();
    std::vector<TEvictionPlace> places;
    // Converted one for one and in order, since the expected indices refer to c.Places. Times
    // count from the clock's epoch rather than from now, so the result does not depend on when the
    // test runs.
    for (const TPlace& place : c.Places)
        places.push_back({Peer(place.Peer), place.Priority, place.Activity,
                          std::chrono::steady_clock::time_point() + std::chrono::seconds(place.Since)});
    EXPECT_EQ(EvictionOrder(places, {Peer(c.Newcomer), c.NewcomerPriority}, c.MayGiveUpWaiting), c.Order);
}

// Busy places never appear in an order but count for their peer. In the row with order {2, 0, 4,
// 1}, peer 2 holds three places and peer 3 two, so both idle ones of peer 2 go first although
// those of peer 3 have been idle longer. For a waiting request the newcomer counts too: two places
// of peer 2 against one of peer 1 plus the newcomer is a tie and gives {}, while a third place of
// peer 2 gives {0}.
INSTANTIATE_TEST_SUITE_P(
    Table, EvictionOrderTest,
    testing::Values(TEvictionCase{"own limit: the idle ones, longest waiting first; busy work never",
                                  {{1, Idle, 2}, {1, Busy, 0}, {1, Idle, 1}},
                                  1,
                                  false,
                                  false,
                                  {2, 0}},
                    TEvictionCase{"own limit: a request waiting for the reader keeps its place",
                                  {{1, Waiting, 0}, {1, Idle, 5}},
                                  1,
                                  false,
                                  false,
                                  {1}},
                    TEvictionCase{"nothing may give way", {{1, Busy, 0}, {1, Waiting, 1}}, 1, false, false, {}},
                    TEvictionCase{"total limit: the peer holding the most first, then the next",
                                  {{2, Idle, 3}, {3, Idle, 1}, {2, Idle, 2}, {2, Busy, 0}, {3, Idle, 0}},
                                  1,
                                  false,
                                  true,
                                  {2, 0, 4, 1}},
                    TEvictionCase{"a peer's only connection stays while another peer holds more",
                                  {{2, Idle, 0}, {3, Idle, 1}, {4, Idle, 3}, {4, Idle, 2}},
                                  1,
                                  false,
                                  true,
                                  {3, 2}},
                    TEvictionCase{"the newcomer's own count makes its peer the one holding more",
                                  {{2, Idle, 0}, {1, Idle, 5}},
                                  1,
                                  false,
                                  true,
                                  {1}},
                    TEvictionCase{"when every peer holds one, the longest waiting gives way",
                                  {{2, Idle, 4}, {3, Idle, 1}, {4, Busy, 0}},
                                  1,
                                  false,
                                  true,
                                  {1, 0}},
                    TEvictionCase{"total limit: idle first, then the request to be served last first",
                                  {{2, Waiting, 1}, {2, Idle, 5}, {2, Waiting, 2}},
                                  1,
                                  false,
                                  true,
                                  {1, 2, 0}},
                    TEvictionCase{"a waiting request gives way only to a peer that holds fewer",
                                  {{2, Waiting, 1}, {2, Busy, 0}, {1, Busy, 2}},
                                  1,
                                  false,
                                  true,
                                  {}},
                    TEvictionCase{"a waiting request of a peer holding more gives way",
                                  {{2, Waiting, 1}, {2, Busy, 0}, {2, Busy, 3}, {1, Busy, 2}},
                                  1,
                                  false,
                                  true,
                                  {0}},
                    TEvictionCase{"a priority peer's places are kept from the others",
                                  {{2, Idle, 0, true}, {2, Idle, 1, true}, {3, Idle, 2}, {3, Idle, 3}},
                                  1,
                                  false,
                                  true,
                                  {2, 3}},
                    TEvictionCase{
                        "for a priority peer every other gives way, its only connection and waiting request too",
                        {{2, Waiting, 0}, {3, Idle, 1}, {4, Busy, 3, true}, {4, Busy, 2, true}},
                        4,
                        true,
                        true,
                        {1, 0}},
                    TEvictionCase{"a priority peer's own idle connection gives way to it by the common order",
                                  {{4, Idle, 0, true}, {3, Idle, 2}, {3, Idle, 3}, {2, Idle, 1}},
                                  4,
                                  true,
                                  true,
                                  {0, 1, 2, 3}},
                    TEvictionCase{"another priority peer's single connection stays for a priority newcomer",
                                  {{4, Idle, 0, true}, {5, Idle, 1, true}, {5, Idle, 2, true}},
                                  6,
                                  true,
                                  true,
                                  {1, 2}}),
    testsupport::NamedBy([](const TEvictionCase& c) { return c.Description; }));

}  // namespace
