#pragma once
// The register cases that hold on every database engine, run once per engine: register_tests
// instantiates HandRegisterTest with SQLite, register_postgres_tests with PostgreSQL (one server for all
// its cases).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "admin/LogFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "register/HandRegisterStoreUnit.h"
#include "interface/RecordStoreUnit.h"
#include "tests/support/FileText.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/TempDir.h"

namespace handregistertest {

struct TRegisterEngine {
    std::string Name;
    // The connection text of a fresh, empty database; "" for Client.db in the test's directory.
    std::function<std::string()> FreshDatabase;
    // The same database refusing every write.
    std::function<std::string(const std::string& connection)> ReadOnly;
    // Makes the register's table of the database refuse every row of the tag handNo, with the reason
    // "this tag is refused".
    std::function<void(const std::string& connection, const std::string& handNo)> RefuseHand;
};

inline void PrintTo(const TRegisterEngine& engine, std::ostream* out)
{
    *out << engine.Name;
}

inline std::string EngineName(const ::testing::TestParamInfo<TRegisterEngine>& info)
{
    return info.param.Name;
}

inline THandRegisterRow Row(const std::string& operation, const std::string& handNo, bool ok,
                            const std::string& time = "", const std::string& requestId = "")
{
    THandRegisterRow row;
    row.Time = time;
    row.Peer = "127.0.0.1";
    row.Operation = operation;
    row.HandNo = handNo;
    row.Ok = ok;
    row.Reason = ok ? "ok" : "no-tag";
    row.RequestId = requestId;
    return row;
}

// A data directory with its log, options and the database of the engine.
class HandRegisterTest : public ::testing::TestWithParam<TRegisterEngine> {
protected:
    HandRegisterTest()
        : SysOptions(Dir.File("Option.ini"))
        , Log(Dir.File("test.LOG"), SysOptions)
        , Connection(TRecordStore::ConnectionFor(GetParam().FreshDatabase(), Dir.Dir()))
    {
        SysOption = &SysOptions;
        LogFile = &Log;
    }

    // A register of this directory's journal on connection (default: the test's database), opened.
    std::unique_ptr<THandRegisterStore> OpenRegister(const std::string& desk = "desk-1", int32_t keepDays = 0,
                                                     const std::string& connection = "")
    {
        auto handRegister =
            std::make_unique<THandRegisterStore>(connection.empty() ? Connection : connection,
                                                 THandRegisterStore::JournalFileFor(Dir.Dir()), desk, keepDays);
        EXPECT_TRUE(handRegister->Open()) << handRegister->OpenError();
        return handRegister;
    }

    std::vector<std::string> Entries() const { return testsupport::ReadLogEntries(Dir.File("test.LOG")); }

    testsupport::TProcessWideValues SavedGlobals;
    testsupport::TTempDir Dir;
    TSysOption SysOptions;
    TLogFile Log;
    const std::string Connection;
};

}  // namespace handregistertest
