/*
 * Goes through std::u8string both ways, because a path takes a plain std::string in the native
 * narrow encoding, which need not be UTF-8.
 */
#include "common/FilePathUnit.h"

std::filesystem::path PathOfText(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string TextOfPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
