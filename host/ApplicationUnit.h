#pragma once
#include <signal.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "admin/LogFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "hand/BaseHandUnit.h"
#include "hand/HandOptionUnit.h"

// The process's shared services and hand device, brought up and taken down in a fixed order
// that the window mode and the headless mode share.
class TApplication {
public:
    // Creates and loads Option, then SysOption (both from dataDir + "Option.ini"), then LogFile
    // (dataDir + "yyyymmdd.LOG"), then opens DoorlockRecordManager (a failure is logged and start-up
    // goes on); dataDir ends with '/'. Sets the process-wide references.
    explicit TApplication(const std::string& dataDir);
    // Detaches the hand device if still attached, then frees DoorlockRecordManager, LogFile,
    // SysOption, Option.
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Opens the device (start-up goes on whatever it reports), fixes InterfaceKind to ikHand
    // and makes the device Hand. Call before the server starts.
    void AttachHand(std::unique_ptr<TBaseHand> device);
    // Closes the device's port, clears Hand and frees the device. Call after the server stopped.
    void DetachHand();

    // What the start-up reading of Option.ini did not use as written (ignored lines, values that fell
    // back to their defaults), one line of text each; empty when every line and value was used.
    const std::vector<std::string>& OptionWarnings() const;

private:
    std::vector<std::string> FOptionWarnings;
    std::unique_ptr<TOption> FOption;
    std::unique_ptr<TSysOption> FSysOption;
    std::unique_ptr<TLogFile> FLogFile;
    std::unique_ptr<TDoorlockRecordManager> FDoorlockRecordManager;
    std::unique_ptr<TBaseHand> FHand;
};

// The hand device this build drives: the KX720 reader. showOptionDialog is the window's hand option
// dialog; empty without a window.
std::unique_ptr<TBaseHand> CreateHandDevice(std::function<void()> showOptionDialog = {});

// Both modes' first start-up step: false, with the error written to err, when dataDir is no directory.
bool DataDirectoryExists(const std::string& dataDir, std::ostream& err);

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread it starts later, and returns
// them for the mode's own way of waiting on them. Call it before any other thread exists.
sigset_t BlockStopSignals();

// The running executable's directory with a trailing '/': the default data directory.
std::string ExecutableDirectory();
