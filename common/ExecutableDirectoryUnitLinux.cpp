/*
 * Follows the /proc/self/exe link, so the result depends on neither the working directory nor
 * argv[0].
 */
#include "common/ExecutableDirectoryUnit.h"

#include <filesystem>

std::string ExecutableDirectory()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return executable.parent_path().string() + "/";
}
