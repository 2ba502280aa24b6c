/*
 * Trims text at both ends through one shared loop, TrimWhere, which takes the rule as a predicate.
 * The result is a view into the caller's bytes and is valid only as long as they are.
 */
#include "common/TextTrimUnit.h"

namespace {

template <typename TDropped>
std::string_view TrimWhere(std::string_view text, TDropped dropped)
{
    while (!text.empty() && dropped(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && dropped(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text)
{
    return TrimWhere(text, IsBlank);
}

bool IsBlankOrLineBreak(char c)
{
    return IsBlank(c) || c == '\r' || c == '\n';
}

std::string_view TrimBlanksAndLineBreaks(std::string_view text)
{
    return TrimWhere(text, IsBlankOrLineBreak);
}

bool IsSpaceOrControl(char c)
{
    // Plain char may be signed: without the cast, bytes from 0x80 up would be negative and get
    // dropped.
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view TrimSpacesAndControls(std::string_view text)
{
    return TrimWhere(text, IsSpaceOrControl);
}
