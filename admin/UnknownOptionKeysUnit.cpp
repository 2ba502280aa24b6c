#include "admin/UnknownOptionKeysUnit.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "admin/IniFileUnit.h"
#include "admin/OptionTableUnit.h"
#include "common/AsciiCaseUnit.h"
#include "common/TranslationUnit.h"

namespace {

// Edits (insert, delete, replace, swap of neighbours) that turn one into the other.
size_t EditDistance(const std::string& from, const std::string& to)
{
    // d[i][j] is the distance between the first i letters of from and the first j of to. Row and
    // column 0 stand for the empty text, reached by i deletions or j insertions.
    std::vector<std::vector<size_t>> d(from.size() + 1, std::vector<size_t>(to.size() + 1));
    for (size_t i = 0; i <= from.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= to.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= from.size(); ++i)
        for (size_t j = 1; j <= to.size(); ++j) {
            // The cheapest of a deletion, an insertion, and a replacement that costs nothing when
            // the letters are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (from[i - 1] != to[j - 1])});
            // Two neighbours swapped count as one edit: "prot" is 1 away from "port", not 2.
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[from.size()][to.size()];
}

// Close enough to be a typing error: a third of the name's letters (at least two) may be wrong, or the
// name is a known one cut short after at least four letters.
bool Close(const std::string& name, const std::string& candidate, size_t distance)
{
    // "requesttimeout" lacks 7 letters of "requesttimeoutseconds", beyond its limit of 14 / 3 = 4,
    // yet passes as cut short. Both names must already be in one case, as compare is exact.
    const bool cutShort = name.size() >= 4 && candidate.compare(0, name.size(), name) == 0;
    return distance <= std::max<size_t>(2, name.size() / 3) || cutShort;
}

bool SameName(const std::string& left, const std::string& right)
{
    return EqualsIgnoringAsciiCase(left, right);
}

std::string FilePrefix(const TIniFile& ini)
{
    return std::filesystem::path(ini.FileName()).filename().string() + " ";
}

}  // namespace

std::string NearestName(const std::string& name, const std::vector<std::string>& candidates)
{
    const std::string lowerName = AsciiLowerCase(name);
    std::string nearest;
    size_t best = SIZE_MAX;
    for (const std::string& candidate : candidates) {
        const std::string lowerCandidate = AsciiLowerCase(candidate);
        const size_t distance = EditDistance(lowerName, lowerCandidate);
        if (distance < best && Close(lowerName, lowerCandidate, distance)) {
            best = distance;
            nearest = candidate;
        }
    }
    return nearest;
}

std::vector<std::string> UnknownOptionWarnings(const TIniFile& ini)
{
    const std::vector<TKnownOptionKey> known = KnownOptionKeys();
    std::vector<std::string> sections;
    for (const TKnownOptionKey& key : known)
        if (std::none_of(sections.begin(), sections.end(),
                         [&](const std::string& s) { return SameName(s, key.Section); }))
            sections.push_back(key.Section);
    const auto knownSection = [&](const std::string& section) {
        return std::any_of(sections.begin(), sections.end(),
                           [&](const std::string& s) { return SameName(s, section); });
    };

    std::vector<std::string> warnings;
    std::set<std::string> sectionsWarned;
    for (const TIniFile::TName& name : ini.Names()) {
        if (!knownSection(name.Section)) {
            if (!sectionsWarned.insert(AsciiLowerCase(name.Section)).second)
                continue;
            const std::string nearest = NearestName(name.Section, sections);
            warnings.push_back(FilePrefix(ini) +
                               (nearest.empty()
                                    ? Format(Tr("line %1: unknown section [%2] is ignored"), name.LineNo, name.Section)
                                    : Format(Tr("line %1: unknown section [%2] is ignored; did you mean [%3]?"),
                                             name.LineNo, name.Section, nearest)));
            continue;
        }
        if (name.Key.empty())
            continue;
        std::vector<std::string> keys;
        for (const TKnownOptionKey& key : known)
            if (SameName(key.Section, name.Section))
                keys.push_back(key.Key);
        if (std::any_of(keys.begin(), keys.end(), [&](const std::string& key) { return SameName(key, name.Key); }))
            continue;
        const std::string nearest = NearestName(name.Key, keys);
        warnings.push_back(FilePrefix(ini) +
                           (nearest.empty() ? Format(Tr("line %1: unknown key %2 in [%3] is ignored"), name.LineNo,
                                                     name.Key, name.Section)
                                            : Format(Tr("line %1: unknown key %2 in [%3] is ignored; did you mean %4?"),
                                                     name.LineNo, name.Key, name.Section, nearest)));
    }
    return warnings;
}
