/*
 * Makes a uniquely named directory with mkdtemp and deletes its whole tree on destruction,
 * ignoring errors there.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace testsupport {

TTempDir::TTempDir(const std::filesystem::path& parent)
{
    std::string pattern = (parent / "kx720-test-XXXXXX").string();
    // mkdtemp replaces the X characters in pattern itself, so afterwards it holds the real name.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory from " + pattern);
    // Stays valid if the working directory changes.
    FPath = std::filesystem::absolute(pattern);
}

TTempDir::~TTempDir()
{
    std::error_code ignored;
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(FPath, ignored);
}

}  // namespace testsupport
