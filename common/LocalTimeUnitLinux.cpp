#include "common/LocalTimeUnit.h"

std::tm LocalTimeOf(int64_t seconds)
{
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

int64_t SecondsOfLocalTime(std::tm local)
{
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
}
