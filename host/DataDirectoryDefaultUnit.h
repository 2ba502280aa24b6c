#pragma once
#include <string>

// Where the program keeps its data when it is not told, and where it must not.

// The user's own data directory with a trailing '/': UserDataHome()/kx720hand, created (for the user alone,
// parents as needed) when missing. Throws std::runtime_error naming the directory and the reason when there
// is no UserDataHome or it cannot be made.
std::string UserDataDirectory();

// The base of users' data on this platform: $XDG_DATA_HOME when it is absolute, else $HOME/.local/share.
// Throws std::runtime_error naming --user-data-dir when neither is set.
std::string UserDataHome();

// Whether directory is one of the system's program directories (/usr/bin, /usr/local/sbin and the like), where
// logs and options do not belong.
bool IsSystemProgramDirectory(const std::string& directory);
