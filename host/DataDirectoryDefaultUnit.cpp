/*
 * Creates the user's own data directory below UserDataHome when it is missing and returns its
 * path.
 */
#include "host/DataDirectoryDefaultUnit.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "common/TranslationUnit.h"

std::string UserDataDirectory()
{
    const std::filesystem::path directory = std::filesystem::path(UserDataHome()) / "kx720hand";
    std::error_code error;
    // The day logs hold guests' requests: a new directory is the user's alone.
    if (std::filesystem::create_directories(directory, error))
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all, error);
    // An existing directory makes create_directories return false without an error, so its
    // permissions stay as they are. A failure to set them on a new one also ends in the exception
    // below.
    if (!error && !std::filesystem::is_directory(directory))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        throw std::runtime_error(
            Format(Tr("cannot create the data directory %1: %2"), directory.string(), error.message()));
    return directory.string() + "/";
}
