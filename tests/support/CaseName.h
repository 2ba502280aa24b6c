#pragma once
// Readable, stable names for the cases of a parameterized suite, so `ctest -R` can pick one.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace testsupport {

// Letters and digits of the description kept, every other run of bytes one '_', then the case's
// index, so cases with equal or non-ASCII descriptions still get distinct names.
inline std::string CaseName(std::string_view description, std::size_t index)
{
    std::string name;
    for (const char c : description) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (kept)
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    if (!name.empty() && name.back() != '_')
        name += '_';
    return name + std::to_string(index);
}

// A case's words (e.g. command-line arguments) as one description.
template <typename TWords>
std::string Joined(const TWords& words)
{
    std::string text;
    for (const auto& word : words)
        text.append(word).append(" ");
    return text;
}

// The name generator for INSTANTIATE_TEST_SUITE_P: describe(param) gives the case's description.
template <typename TDescribe>
auto NamedBy(TDescribe describe)
{
    return [describe = std::move(describe)](const auto& info) { return CaseName(describe(info.param), info.index); };
}

}  // namespace testsupport
