#pragma once
#include <string>

// The title of the kind the window serves (UTF-8), the caption of the program's boxes; empty until the
// window sets it. Kept apart from the Qt wrapper that reads it, so that code without Qt can save and restore
// it as it does every other process-wide value. Main thread only.
extern std::string KindTitle;
