#pragma once
// What both server benchmarks measure: the hand interface server on a free loopback port, with a device that
// answers at once (so the figures are the server's own) or after a set reader time, its options and a day
// log in a scratch directory.
#include <chrono>
#include <cstdint>

#include "admin/LogFileUnit.h"
#include "admin/ServerOptionUnit.h"
#include "admin/SysOptionUnit.h"
#include "hand/BaseHandUnit.h"
#include "host/InterfaceServerUnit.h"
#include "interface/ReaderTurnUnit.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/TempDir.h"

// Reads one fixed hand number. With a reader time, each read takes the reader's turn, as the KX720 device
// does, and holds it that long.
class TBenchHand : public TBaseHand {
public:
    explicit TBenchHand(std::chrono::milliseconds readerTime);
    THandDeviceOutcome DoReadHand(THandTry attempt) override;

private:
    const std::chrono::milliseconds FReaderTime;
    TReaderTurn FReaderTurn;
};

// Sets the process-wide values, starts listening; stops and puts the values back when it goes.
class THandServerUnderTest {
public:
    // edge: the [Server] settings (the defaults unless given).
    explicit THandServerUnderTest(std::chrono::milliseconds readerTime = {}, const TServerOption& edge = {});
    ~THandServerUnderTest();
    THandServerUnderTest(const THandServerUnderTest&) = delete;
    THandServerUnderTest& operator=(const THandServerUnderTest&) = delete;

    uint16_t Port() const { return FServer.LocalPort(); }
    // WriteLog may be changed between measurements.
    TSysOption& Options() { return FOptions; }
    const TServerOption& Edge() const { return FEdge; }
    // The data directory, where a register's Client.db and journal may go.
    std::string DataDir() const { return FDataDir.Dir(); }
    void Stop() { FServer.StopServer(); }
    const TRequestServer& Server() const { return FServer.RequestServer(); }

private:
    const testsupport::TProcessWideValues FRestoredOnExit;  // first: the values go back after the objects
    const testsupport::TTempDir FDataDir;
    TSysOption FOptions;
    TServerOption FEdge;
    TLogFile FLog;
    TBenchHand FDevice;
    TInterfaceServer FServer;
};

// Resident memory of the whole process.
double ResidentMebibytes();
// The soft limit of open files raised to the hard one, for many idle connections.
void RaiseOpenFileLimit();
