#pragma once
// What both server benchmarks measure: the hand interface server on a free loopback port, with a device that
// answers at once (so the figures are the server's own), its options and a day log in a scratch directory.
#include <cstdint>

#include "admin/LogFileUnit.h"
#include "admin/ServerOptionUnit.h"
#include "admin/SysOptionUnit.h"
#include "hand/BaseHandUnit.h"
#include "host/InterfaceServerUnit.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/TempDir.h"

class TInstantHand : public TBaseHand {
public:
    THandDeviceOutcome DoReadHand(THandTry attempt) override;
};

// Sets the process-wide values, starts listening; stops and puts the values back when it goes.
class THandServerUnderTest {
public:
    THandServerUnderTest();
    ~THandServerUnderTest();
    THandServerUnderTest(const THandServerUnderTest&) = delete;
    THandServerUnderTest& operator=(const THandServerUnderTest&) = delete;

    uint16_t Port() const { return FServer.LocalPort(); }
    // WriteLog may be changed between measurements.
    TSysOption& Options() { return FOptions; }
    // The [Server] defaults.
    const TServerOption& Edge() const { return FEdge; }
    void Stop() { FServer.StopServer(); }

private:
    const testsupport::TProcessWideValues FRestoredOnExit;  // first: the values go back after the objects
    const testsupport::TTempDir FDataDir;
    TSysOption FOptions;
    TServerOption FEdge;
    TLogFile FLog;
    TInstantHand FDevice;
    TInterfaceServer FServer;
};

// Resident memory of the whole process.
double ResidentMebibytes();
// The soft limit of open files raised to the hard one, for many idle connections.
void RaiseOpenFileLimit();
