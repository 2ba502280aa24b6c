/*
 * Takes the base of the user's data from the environment and tells whether a directory is one of a
 * fixed list of program directories.
 */
#include "host/DataDirectoryDefaultUnit.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "common/TranslationUnit.h"

std::string UserDataHome()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    if (dataHome && dataHome[0] == '/')
        return dataHome;
    // An empty HOME counts as unset; it would give the relative path ".local/share".
    if (home && *home)
        return (std::filesystem::path(home) / ".local" / "share").string();
    throw std::runtime_error(Tr("--user-data-dir: neither XDG_DATA_HOME nor HOME is set"));
}

bool IsSystemProgramDirectory(const std::string& directory)
{
    bool system = false;
    for (const char* programDirectory :
         {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin", "/bin", "/sbin"}) {
        std::error_code missing;
        // Compares the directories themselves, not their spelling, so a symbolic link to /usr/bin
        // matches too. A path that does not exist counts as no match.
        system = system || std::filesystem::equivalent(directory, programDirectory, missing);
    }
    return system;
}
