#pragma once
#include <cstdint>
#include <string>

#include "common/AnswerLanguageUnit.h"

// How long something lasted, in its two largest units: "54秒", "3分", "1小时 5分", "2天 3小时"; "54s", "3min",
// "1h 5min", "2d 3h". Negative seconds count as 0.
std::string DurationText(int64_t seconds, TAnswerLanguage language);
