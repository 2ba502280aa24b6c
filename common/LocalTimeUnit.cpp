/*
 * Breaks a moment into local calendar fields and formats them in a fixed buffer.
 */
#include "common/LocalTimeUnit.h"

#include <ctime>

std::string LocalTimeText(std::chrono::system_clock::time_point moment, const char* format)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    // strftime returns 0 when the result does not fit, which gives an empty string.
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}
