#pragma once
#include <ostream>
#include <string>

// Serves hand requests without a window until SIGINT or SIGTERM, in the start-up and shutdown
// order of the window mode. Start and stop lines go to out, errors to err. dataDir ends with
// '/'. Returns the process exit code: 0 after a signal; 1 when start-up failed (another program serving
// dataDir among the reasons) or the stop lost answered rows of the hand register (said on err).
// Holds the stop requests (TStopRequests) from its start; call it before any other thread exists.
int RunHeadless(const std::string& dataDir, std::ostream& out, std::ostream& err);
