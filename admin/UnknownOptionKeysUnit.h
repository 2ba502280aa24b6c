#pragma once
#include <string>
#include <vector>

class TIniFile;

// Warnings about what ini holds that no option table knows: a key in a known section, each by its line,
// and a whole section no table knows, once. Each names the nearest known name when it is close enough to
// be a typing error. Nothing changes: the program ignores those names and a save keeps their lines.
// Call it after the options are loaded, so every table has announced its keys (KnownOptionKeys).
std::vector<std::string> UnknownOptionWarnings(const TIniFile& ini);

// The name among candidates that name most likely misspells (by edit distance, without regard to case,
// or a name it begins), or "" when none is close.
std::string NearestName(const std::string& name, const std::vector<std::string>& candidates);
