#pragma once
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// Local time is TZ as the process sees it; seconds count from 1970-01-01 00:00 UTC.

// The local calendar time of a moment.
std::tm LocalTimeOf(int64_t seconds);
// The moment of a local calendar time, fields out of their range carried over (the 32nd of a month is the next
// month's 1st); whether summer time applies is found out.
int64_t SecondsOfLocalTime(std::tm local);

// A moment in local time, formatted by strftime's format; at most 31 characters.
std::string LocalTimeText(std::chrono::system_clock::time_point moment, const char* format = "%Y-%m-%d %H:%M:%S");

// Seconds from a local time "yyyy-mm-dd hh:nn:ss" (LocalTimeText's default form) to now, negative for a time
// after now; nothing when the text does not read as such a time.
std::optional<int64_t> SecondsSinceLocalTime(const std::string& localTime, std::chrono::system_clock::time_point now);
