#pragma once
#include <cstdint>

// The hand port when Option.ini names none ([SysOption] HandPortNo): the server listens there, and kx720-pms
// calls there unless given --port.
inline constexpr int32_t DefaultHandPort = 8886;
