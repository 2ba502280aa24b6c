#pragma once
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "admin/HttpOptionUnit.h"
#include "admin/LogFileUnit.h"
#include "admin/LogRetentionUnit.h"
#include "admin/ServerOptionUnit.h"
#include "admin/SysOptionUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "hand/BaseHandUnit.h"
#include "register/HandRegisterStoreUnit.h"
#include "hand/HandOptionUnit.h"
#include "hand/HandRepeatUnit.h"
#include "hand/ReaderOptionUnit.h"
#include "endpoint/HttpEndpointUnit.h"
#include "host/StartupWarningUnit.h"

// The process's shared services and hand device, brought up and taken down in a fixed order
// that the window mode and the headless mode share.
class TApplication {
public:
    // Creates and loads Option, then SysOption and ServerOption (all from dataDir + "Option.ini"), then LogFile
    // (dataDir + "yyyymmdd.LOG") and the removal of day logs older than LogKeepDays, then opens
    // DoorlockRecordManager (a failure is logged and start-up goes on) and, in its own thread, HandRegister in the
    // same store (the register keeps its rows in its journal until the store opens; with something else than
    // its own file in the journal's place, warned and logged, the program keeps no register); dataDir ends with
    // '/'. Sets the
    // process-wide references. What an installer must fix (a data directory that cannot be written or that
    // others can change, a symbolic link in the log's place, a record store that does not open) joins Warnings.
    explicit TApplication(const std::string& dataDir);
    // Detaches the hand device if still attached, then stops HandRegister (waiting a bounded time for it to store
    // what waits; what it could not store stays in its journal, and the log and standard error say how much),
    // DoorlockRecordManager, the log removal, LogFile,
    // ServerOption, SysOption, Option.
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Opens the device (start-up goes on whatever it reports; a failure adds to Warnings why the
    // reader could not be opened), fixes InterfaceKind to the program's ServedKind (host/ProgramKindsUnit)
    // and makes the device Hand. Call before the server starts. A virtual reader standing in for the hardware is
    // announced first, in Warnings and once in the day log.
    void AttachHand(std::unique_ptr<TBaseHand> device);
    // Closes the device's port, clears Hand and frees the device, after stopping the HTTP endpoint with
    // ServerStopping set (its waits end at once, answered 503), which it clears then; from then on every
    // statement of the register on its store ends within the time the stop waits for the register. Call after
    // the server stopped.
    void DetachHand();
    // Starts the HTTP endpoint as [Http] says; a port that cannot be bound joins Warnings and the day log, and
    // the program goes on without it. Call after AttachHand.
    void StartHttpEndpoint();
    // Stores what the hand register holds, as far as the store (waited for a bounded time) or its journal takes
    // it, says how many rows the journal keeps for the next start, and ends it; the warning that rows were lost,
    // for standard error and the exit code, or "" when none was (or the program keeps no register). Call after
    // DetachHand.
    std::string CloseHandRegister();
    THttpEndpoint& HttpEndpoint() { return FHttpEndpoint; }

    // What the start-up reading of Option.ini did not use as written (ignored lines, values that fell
    // back to their defaults), one line of text each; empty when every line and value was used.
    const std::vector<std::string>& OptionWarnings() const;

    // Start-up problems that do not stop the program, one line each: OptionWarnings, then a data
    // directory that cannot be written, one that others can change or another user owns (DataDirectoryExposure),
    // a day log or Client.db this user cannot write (UnwritableDataFiles), a symbolic link
    // in the day log's place, a record store that does not open, something else in the register journal's place,
    // a virtual reader in use, a reader that does not open.
    std::vector<std::string> Warnings() const;
    // The same problems with their kinds, for a summary.
    const std::vector<TStartupWarning>& StartupWarnings() const { return FWarnings; }

private:
    void AnnounceVirtualReader();

    std::vector<std::string> FOptionWarnings;
    std::unique_ptr<TOption> FOption;
    std::unique_ptr<TSysOption> FSysOption;
    std::unique_ptr<TServerOption> FServerOption;
    THttpOption FHttpOption;
    TReaderOption FReaderOption;
    std::unique_ptr<TLogFile> FLogFile;
    std::unique_ptr<TLogRetention> FLogRetention;
    std::unique_ptr<TDoorlockRecordManager> FDoorlockRecordManager;
    std::unique_ptr<THandRegisterStore> FHandRegister;
    // Only while [Server] RepeatWindowSeconds is on.
    std::unique_ptr<THandRepeat> FHandRepeat;
    std::unique_ptr<TBaseHand> FHand;
    std::vector<TStartupWarning> FWarnings;
    THttpEndpoint FHttpEndpoint;
};

// The hand device this build drives: the KX720 reader. showOptionDialog is the window's hand option
// dialog; empty without a window.
std::unique_ptr<TBaseHand> CreateHandDevice(std::function<void()> showOptionDialog = {});

// Both modes' first start-up step: false, with the error written to err, when dataDir is no directory.
bool DataDirectoryExists(const std::string& dataDir, std::ostream& err);

// Loads the option objects (sysOption's file) from one reading of it, as a start does; returns what that
// reading did not use as written.
std::vector<std::string> LoadOptions(TOption& option, TSysOption& sysOption, TServerOption& serverOption,
                                     THttpOption& httpOption, TReaderOption& readerOption);

// Why the program cannot write dataDir (log and options would be lost), or "" when it can.
std::string DataDirectoryWriteProblem(const std::string& dataDir);

// Why the record store cannot be opened, or "" when it opened.
std::string RecordStoreProblem(TDoorlockRecordManager& store);

// The register's ceilings as [Server] sets them.
THandRegisterLimits RegisterLimits(const TServerOption& options);

// The warning that the hand register could not be written, or none (Text "") when every row was.
TStartupWarning RegisterWriteWarning(const THandRegister& handRegister);

// Writes each warning as one line "kx720hand: warning: ..." to err.
void ReportWarnings(const std::vector<std::string>& warnings, std::ostream& err);
