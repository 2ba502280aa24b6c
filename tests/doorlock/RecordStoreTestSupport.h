#pragma once
// The record-store cases that hold on every database engine, run once per engine: each test program
// instantiates RecordStoreTest with the engines it has (SQLite in doorlock_tests, PostgreSQL in
// doorlock_postgres_tests, which starts its server once for all its cases).

#include <gtest/gtest.h>

#include <soci/soci.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/support/HandlerTestSupport.h"

namespace recordstoretest {

struct TStoreEngine {
    std::string Name;
    // The connection text of a fresh, empty database; "" for Client.db in the test's directory.
    std::function<std::string()> FreshDatabase;
};

inline void PrintTo(const TStoreEngine& engine, std::ostream* out)
{
    *out << engine.Name;
}

inline std::string EngineName(const ::testing::TestParamInfo<TStoreEngine>& info)
{
    return info.param.Name;
}

// A second, independent connection to the test's database, as another program would open it.
class TDirectConnection {
public:
    explicit TDirectConnection(const std::string& connection)
        : Session(connection)
    {
    }

    int Count(const std::string& table, const std::string& roomCode)
    {
        int count = 0;
        Session << "select count(*) from " + table + " where RoomNo=:RoomNo", soci::into(count),
            soci::use(roomCode, "RoomNo");
        return count;
    }
    soci::session Session;
};

class RecordStoreTest : public ::testing::TestWithParam<TStoreEngine> {
protected:
    RecordStoreTest()
        : Services(GetParam().FreshDatabase())
    {
    }

    testsupport::TServices Services;
    TDoorlockRecordManager& Store = Services.RecordStore;
};

}  // namespace recordstoretest
