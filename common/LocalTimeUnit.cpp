#include "common/LocalTimeUnit.h"

#include <cstdio>

std::string LocalTimeText(std::chrono::system_clock::time_point moment, const char* format)
{
    const std::tm local = LocalTimeOf(std::chrono::system_clock::to_time_t(moment));
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

std::optional<int64_t> SecondsSinceLocalTime(const std::string& localTime, std::chrono::system_clock::time_point now)
{
    std::tm moment{};
    if (std::sscanf(localTime.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &moment.tm_year, &moment.tm_mon, &moment.tm_mday,
                    &moment.tm_hour, &moment.tm_min, &moment.tm_sec) != 6)
        return std::nullopt;
    moment.tm_year -= 1900;
    moment.tm_mon -= 1;
    return static_cast<int64_t>(std::chrono::system_clock::to_time_t(now)) - SecondsOfLocalTime(moment);
}
