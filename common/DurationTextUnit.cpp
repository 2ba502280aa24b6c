/*
 * Splits a count of seconds by integer division and words the largest nonzero unit together with
 * the one below it, dropping the remainder without rounding.
 */
#include "common/DurationTextUnit.h"

#include <algorithm>

std::string DurationText(int64_t seconds, TAnswerLanguage language)
{
    seconds = std::max<int64_t>(0, seconds);
    // 90061 seconds give 1 day, 1 hour and 1 minute, and come out as "1d 1h".
    const int64_t days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60;
    const bool english = language == TAnswerLanguage::English;
    const auto part = [english](int64_t count, const char* englishUnit, const char* chineseUnit) {
        return std::to_string(count) + (english ? englishUnit : chineseUnit);
    };
    if (days)
        return part(days, "d", "天") + " " + part(hours, "h", "小时");
    if (hours)
        return part(hours, "h", "小时") + " " + part(minutes, "min", "分");
    if (minutes)
        return part(minutes, "min", "分");
    return part(seconds, "s", "秒");
}
