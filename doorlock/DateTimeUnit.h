#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "interface/TextValueUnit.h"

// Date-times are days since 1899-12-30 00:00 as double, the fraction being the time of day; 0 means none.

// Reads "yyyy-MM-dd[ hh:mm[:ss[.zzz]]]" (one- or two-digit month, day and time fields, blanks around
// ignored); throws EConvertError for anything else and for impossible values such as 2008-13-40.
double DateTimeFromText(std::string_view text);

// "yyyy-mm-dd hh:nn:ss"; milliseconds are dropped.
std::string DateTimeToText(double dateTime);

// The local wall clock, to the millisecond.
double NowDateTime();

// t moved by n minutes, as (t * 1440 + n) / 1440.
double AddMinutes(double dateTime, int32_t minutes);
// t moved back by n minutes, as (t * 1440 - n) / 1440; any n, INT32_MIN included.
double SubtractMinutes(double dateTime, int32_t minutes);
