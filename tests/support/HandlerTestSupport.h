#pragma once
// Fixtures shared by the door-lock, member and police tests: per-test data directory with its options,
// log file and record store, the response a handler wrote, and the real server serving one interface kind.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "admin/LogFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "interface/GlobalsUnit.h"
#include "host/InterfaceServerUnit.h"
#include "server/RequestServerUnit.h"
#include "tests/support/FileText.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/RecordingPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace testsupport {

// The only response written, without its zero byte; fails the test unless exactly one was written
// and it ended in exactly one zero byte.
inline std::string OnlyResponse(const TRecordingPeer& peer)
{
    EXPECT_EQ(peer.Writes.size(), 1u);
    if (peer.Writes.size() != 1 || peer.Writes[0].empty() || peer.Writes[0].back() != '\0')
        return "(no single framed response)";
    return peer.Writes[0].substr(0, peer.Writes[0].size() - 1);
}

// Options, log file and an open record store in a private directory, installed as the process-wide
// singletons for the test's lifetime. The store is Client.db in that directory unless a connection
// text is given.
class TServices {
public:
    explicit TServices(const std::string& connection = "")
        : SysOptions(Dir.File("Option.ini"))
        , Log(Dir.File("test.LOG"), SysOptions)
        , StoreConnection(TDoorlockRecordManager::ConnectionFor(connection, Dir.Dir()))
        , RecordStore(StoreConnection)
    {
        SysOption = &SysOptions;
        LogFile = &Log;
        RecordStore.Open();
        DoorlockRecordManager = &RecordStore;
    }
    std::vector<std::string> Entries() const { return ReadLogEntries(Dir.File("test.LOG")); }

private:
    TProcessWideValues FSavedGlobals;

public:
    TTempDir Dir;
    TSysOption SysOptions;
    TLogFile Log;
    const std::string StoreConnection;
    TDoorlockRecordManager RecordStore;
};

// The real request server on a free port, serving one interface kind through the real dispatch.
class TServedKind {
public:
    explicit TServedKind(int32_t kind)
        : FServer(HandleRequestOfCurrentKind, [](const std::string&) {})
    {
        InterfaceKind = kind;
        FServer.Activate(0);
    }
    ~TServedKind() { FServer.Deactivate(); }
    uint16_t Port() const { return FServer.LocalPort(); }

private:
    TProcessWideValues FSavedGlobals;
    TRequestServer FServer;
};

}  // namespace testsupport
