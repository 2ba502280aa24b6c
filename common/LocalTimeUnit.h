#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A moment in local time (TZ as the process sees it), formatted by strftime's format; at most 31 characters.
std::string LocalTimeText(std::chrono::system_clock::time_point moment, const char* format = "%Y-%m-%d %H:%M:%S");

// Seconds from a local time "yyyy-mm-dd hh:nn:ss" (LocalTimeText's default form) to now, negative for a time
// after now; nothing when the text does not read as such a time.
std::optional<int64_t> SecondsSinceLocalTime(const std::string& localTime, std::chrono::system_clock::time_point now);
