#pragma once
#include <chrono>
#include <thread>

#include "tests/support/WireClient.h"

namespace testsupport {

// Waits until condition holds; the bound (WireTimeoutSeconds) is a hang guard, not a timing.
template <typename TCondition>
bool Eventually(TCondition condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(WireTimeoutSeconds);
    while (!condition() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

}  // namespace testsupport
