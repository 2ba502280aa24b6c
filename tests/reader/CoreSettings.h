// The reader core's internal settings as tests set them. Reader tests link the core's objects, so they reach
// settings the shared library keeps to itself.
#pragma once
#include <ctime>

#include "reader/src/ReaderCore.h"

namespace kx720 {

// The wait for a reply in tests where none is coming in time.
constexpr int ShortReplyTimeoutMs = 50;
// The time StopWorkstationClock holds the library's clock at: 2023-11-14 22:13:20 UTC.
constexpr std::time_t FixedWorkstationTime = 1'700'000'000;

inline void StopWorkstationClock()
{
    SetWorkstationClock([] { return FixedWorkstationTime; });
}

// The shipped reply wait, the system clock and no reader chosen again, for a test's TearDown.
inline void RestoreShippedSettings()
{
    SetReplyTimeoutMs(ShippedReplyTimeoutMs);
    SetWorkstationClock(nullptr);
    ForgetSelectedReader();
}

}  // namespace kx720
