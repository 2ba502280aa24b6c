#pragma once
#include <chrono>
#include <string>

// A moment in local time (TZ as the process sees it), formatted by strftime's format; at most 31 characters.
std::string LocalTimeText(std::chrono::system_clock::time_point moment, const char* format = "%Y-%m-%d %H:%M:%S");
