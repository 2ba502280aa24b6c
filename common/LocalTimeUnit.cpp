#include "common/LocalTimeUnit.h"

std::string LocalTimeText(std::chrono::system_clock::time_point moment, const char* format)
{
    const std::tm local = LocalTimeOf(std::chrono::system_clock::to_time_t(moment));
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}
