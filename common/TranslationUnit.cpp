/*
 * Reads the messages' language from the environment and fills numbered placeholders in patterns;
 * neither part keeps any state.
 */
#include "common/TranslationUnit.h"

#include <cstdlib>

#include "common/ExecutableDirectoryUnit.h"

namespace {

// The locale name that decides the messages' category, as setlocale reads the environment.
std::string_view MessagesLocaleName()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset, so the next name is tried.
        if (value && *value)
            return value;
    }
    return {};
}

bool IsChinese(std::string_view localeName)
{
    // The separator must stand at index 2: "zh", "zh_TW" and "zh.UTF-8" pass, "zha_X" does not.
    return localeName.starts_with("zh") && (localeName.size() == 2 || localeName.find_first_of("_.@") == 2);
}

}  // namespace

bool MessagesInChinese()
{
    return IsChinese(MessagesLocaleName());
}

std::string FormatArguments(std::string_view pattern, const std::vector<std::string>& arguments)
{
    std::string result;
    result.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A character below '0' wraps to a huge number and fails the range test; a '%' at the end
        // gives 0 and is copied.
        const size_t number = i + 1 < pattern.size() ? static_cast<size_t>(pattern[i + 1] - '0') : 0;
        if (pattern[i] == '%' && number >= 1 && number <= arguments.size()) {
            result += arguments[number - 1];
            ++i;
        } else {
            result += pattern[i];
        }
    }
    return result;
}
