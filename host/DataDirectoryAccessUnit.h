#pragma once
#include <string>
#include <vector>

// Who else could change what the program reads and writes, one warning line each: the data directory dataDir
// (ending with '/') or its Option.ini writable by other users, or owned by a user other than the running one
// and root. A group write bit counts unless the group is the owner's own user group (named like the owner,
// as Debian makes one per user, so a umask of 002 warns of nothing). A data directory of another user also
// means that what this run creates there is not that user's: its line names the command that runs as the
// owner, "sudo -u OWNER kx720hand <mode> --data-dir DIR". Empty when neither is exposed.
std::vector<std::string> DataDirectoryExposure(const std::string& dataDir, const std::string& mode = "--headless");

// The files the program writes in dataDir (today's day log, and the local record store Client.db with its
// -wal and -shm files when localRecordStore) that exist but that the running user cannot write, as a run by
// another user (root) leaves them: one line each, naming the file, its owner and how to give it back. Their
// entries and records would be lost.
std::vector<std::string> UnwritableDataFiles(const std::string& dataDir, bool localRecordStore);

// Why the executable's own directory (ending with '/') cannot serve as the data directory: it is a system
// program directory (/usr/bin, /usr/local/bin and the like: root could write there, but logs and options do
// not belong among programs) or one the running user cannot write. The text names --data-dir and
// --user-data-dir. "" when it can serve.
std::string ExecutableDirectoryProblem(const std::string& executableDir);

// Why dataDir (ending with '/'), given with --data-dir, cannot serve: it is a system program directory, as
// ExecutableDirectoryProblem refuses one. "" when it can.
std::string DataDirectoryProblem(const std::string& dataDir);
