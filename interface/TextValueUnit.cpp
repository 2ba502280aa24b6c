#include "interface/TextValueUnit.h"

#include <charconv>
#include <optional>
#include <string>

#include "common/AsciiCaseUnit.h"
#include "common/IntegerTextUnit.h"
#include "common/TextTrimUnit.h"

namespace {

// A plain decimal number such as "1", "-0.5" or "2e3", whatever the process locale; no infinity or NaN.
bool TryTextToNumber(std::string_view text, double& value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // The character filter keeps out "inf" and "nan", which from_chars would accept.
    if (text.empty() || text.find_first_not_of("-.0123456789eE") != std::string_view::npos)
        return false;
    // Parsing must consume the whole text: "1-2" stops after the 1 and is refused. A number out of
    // double's range fails too.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool TryTextToInt32(std::string_view text, int32_t& value)
{
    const std::optional<int32_t> read = ReadInt32Text(TrimBlanksAndLineBreaks(text));
    if (read)
        value = *read;
    return read.has_value();
}

int32_t TextToInt32(std::string_view text)
{
    int32_t value = 0;
    if (!TryTextToInt32(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer");
    return value;
}

bool TextToBoolDef(std::string_view text, bool defaultValue)
{
    text = TrimBlanksAndLineBreaks(text);
    double number = 0;
    if (TryTextToNumber(text, number))
        return number != 0;
    if (EqualsIgnoringAsciiCase(text, "true"))
        return true;
    if (EqualsIgnoringAsciiCase(text, "false"))
        return false;
    return defaultValue;
}
