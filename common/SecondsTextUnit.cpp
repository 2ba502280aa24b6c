/*
 * Splits a millisecond count into whole seconds and a trimmed fraction, with integer arithmetic
 * only.
 */
#include "common/SecondsTextUnit.h"

std::string SecondsText(std::chrono::milliseconds time)
{
    const auto milliseconds = time.count() > 0 ? time.count() : 0;
    std::string text = std::to_string(milliseconds / 1000);
    // Adding 1000 keeps leading zeros: 50 becomes "1050", then "050", then "05".
    std::string fraction = std::to_string(milliseconds % 1000 + 1000).substr(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty())
        text += "." + fraction;
    return text;
}
