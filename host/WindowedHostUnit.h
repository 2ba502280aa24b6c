#pragma once
#include <string>

class QCoreApplication;

// The window mode: start-up, the window, shutdown. dataDir ends with '/'. Returns the exit code.
// SIGINT and SIGTERM close the window without the password and shut down in order (exit code 0).
// Holds the stop requests (TStopRequests) from its start; call it before any other thread exists.
int RunWindowed(const std::string& dataDir, int argc, char** argv);

// Loads Qt's own Chinese texts (standard buttons read "确定", "取消"); false when they are not installed.
bool LoadQtChineseTexts(QCoreApplication& application);

// The window plug-in's entry (TRunWindowEntry, loaded by name): RunWindowed for the executable that loaded it.
extern "C" int kx720_run_window(const char* dataDir, int argc, char** argv);
