#pragma once
#include <ostream>
#include <string>

// Checks, without starting, what a start from dataDir needs: the options as a start reads them, a
// writable data directory, the record store, the hand port, and a reader that is found, opens and
// answers (no sound, no tag touched, no log entry). Prints one line per finding to out, fit for a
// terminal and a support ticket; returns 0 when all is well, 1 otherwise. dataDir ends with '/'. Lines
// starting "note  " (a virtual reader in use, the port held by this program's own service or window, a port
// open to every host, the initial administrator password) are advice and leave the result as it is. Creates
// no file: a missing local record store is reported, not made.
int RunCheck(const std::string& dataDir, std::ostream& out);
