#pragma once
// The program's own messages in the language of the locale. A message is marked where it is written,
// in English, and looked up in the catalogue of the text domain "kx720hand" (po/zh_CN.po):
//     Tr("the port is taken")
//     Format(Tr("data directory %1 is not writable (%2)"), dir, reason)
//     Format(TrPlural("%1 configuration warning", "%1 configuration warnings", n), n)
// scripts/update-translations.sh finds every Tr and TrPlural in the sources; only literal texts can be found.
// The catalogue's lookup and the language's setting are the platform's (TranslationUnitLinux.cpp); the builds
// without catalogues keep every message English (TranslationUnitUntranslated.cpp).
#include <concepts>
#include <string>
#include <string_view>
#include <vector>

// Chooses the messages' language from LC_ALL, LC_MESSAGES or LANG (any zh_* gives the zh_CN catalogue, all
// else English) and finds the catalogue beside the executable. Only the messages' category follows the
// locale: number formats, character classes and the rest of the C library stay "C". Messages come out
// in UTF-8 whatever the locale's own code set, as the program's other texts and its log do. Call first
// in main, before any thread exists (it may set LANGUAGE).
void InitTranslation();

// True when the messages' language is Chinese: the locale InitTranslation reads names any zh_*.
bool MessagesInChinese();

// The translation of message, or message itself when the catalogue has none.
std::string Tr(const char* message);

// The translation of singular or plural, chosen by count in the rules of the messages' language.
std::string TrPlural(const char* singular, const char* plural, unsigned long count);

// pattern with each %1 ... %9 replaced by the argument of that number; texts put in are not searched
// again, and every other '%' stays as it is. The placeholders let a translation reorder the arguments.
std::string FormatArguments(std::string_view pattern, const std::vector<std::string>& arguments);

inline std::string FormatArgument(std::string_view text)
{
    return std::string(text);
}

template <std::integral TNumber>
std::string FormatArgument(TNumber number)
{
    return std::to_string(number);
}

// FormatArguments with texts or integers, at most nine.
template <typename... TArguments>
std::string Format(std::string_view pattern, const TArguments&... arguments)
{
    static_assert(sizeof...(arguments) <= 9, "placeholders run from %1 to %9");
    return FormatArguments(pattern, {FormatArgument(arguments)...});
}
