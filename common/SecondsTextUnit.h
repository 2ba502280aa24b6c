#pragma once
#include <chrono>
#include <string>

// A time limit as the day log names it, in seconds without trailing zeros: 2000 ms "2",
// 250 ms "0.25", 1 ms "0.001". Negative times read as 0.
std::string SecondsText(std::chrono::milliseconds time);
