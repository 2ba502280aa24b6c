#pragma once
#include <optional>
#include <string>

// What a register query may name, one rule for the command line, the HTTP endpoint and the window.

// A calendar day "yyyy-mm-dd" that exists (2024-02-29, not 2023-02-29).
bool IsRegisterDay(const std::string& text);
// A day, or a day and a time of day "yyyy-mm-dd hh:nn:ss" from 00:00:00 to 23:59:59: where a query starts.
bool IsRegisterTime(const std::string& text);
// The hand number as the register stores it (eight hexadecimal digits, upper case) for text of eight
// hexadecimal digits in either case; nothing for any other text.
std::optional<std::string> RegisterHandNo(const std::string& text);
// True when a row's time "yyyy-mm-dd hh:nn:ss" lies on the day "yyyy-mm-dd" or before it.
bool OnOrBeforeDay(const std::string& time, const std::string& day);
