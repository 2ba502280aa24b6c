#pragma once
// A fresh directory, removed with everything in it.

#include <filesystem>
#include <string>

namespace testsupport {

class TTempDir {
public:
    // Created under parent, by default the system's temporary directory.
    explicit TTempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    // Removes the directory even when a test left it read-only.
    ~TTempDir();

    const std::filesystem::path& Path() const { return FPath; }
    // With a trailing '/', as the program's data directory is given.
    std::string Dir() const { return FPath.string() + "/"; }
    std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

}  // namespace testsupport
