#pragma once
#include <filesystem>
#include <string>

// The program keeps file names as UTF-8 text; the file system library takes paths, whose native characters
// differ by platform. These two are the only crossing between them.
std::filesystem::path PathOfText(const std::string& utf8);
std::string TextOfPath(const std::filesystem::path& path);
