#pragma once
#include <string>

// The directory of the running executable with a trailing '/', as the system tells it; "" when it does not.
std::string ExecutableDirectory();
