#pragma once
#include <string>
#include <vector>

// Who else could change what the program reads and writes, one warning line each: the data directory dataDir
// (ending with '/') or its Option.ini writable by other users, or owned by a user other than the running one
// and root. A group write bit counts unless the group is the owner's own user group (named like the owner,
// as Debian makes one per user, so a umask of 002 warns of nothing). Empty when neither is exposed.
std::vector<std::string> DataDirectoryExposure(const std::string& dataDir);

// Why the executable's own directory (ending with '/') cannot serve as the data directory: it is a system
// program directory (/usr/bin, /usr/local/bin and the like: root could write there, but logs and options do
// not belong among programs) or one the running user cannot write. The text names --data-dir and
// --user-data-dir. "" when it can serve.
std::string ExecutableDirectoryProblem(const std::string& executableDir);
