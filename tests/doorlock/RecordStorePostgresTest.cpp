// The record store on a PostgreSQL server shared by several programs, as several front desks share one.
// One server, started in a temporary directory, serves every case of this program.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "doorlock/DateTimeUnit.h"
#include "tests/doorlock/RecordStoreTestSupport.h"
#include "tests/support/FileText.h"
#include "interface/RecordStoreUnit.h"
#include "tests/support/PostgresEnvironment.h"

namespace {

using recordstoretest::RecordStoreTest;
using recordstoretest::TStoreEngine;
using testsupport::TServices;

const double Stamp = DateTimeFromText("2008-05-12 13:30:00.125");

testsupport::TPostgresEnvironment& SharedServer = testsupport::AddPostgresEnvironment("the record store");

INSTANTIATE_TEST_SUITE_P(Postgres, RecordStoreTest,
                         ::testing::Values(TStoreEngine{"PostgreSQL",
                                                        [] { return SharedServer.Server().NewDatabase(); }}),
                         recordstoretest::EngineName);

// Standard error goes to the file while the object lives.
class TStandardErrorCapture {
public:
    explicit TStandardErrorCapture(const std::string& fileName)
        : FSaved(::dup(STDERR_FILENO))
    {
        const int file = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~TStandardErrorCapture()
    {
        ::dup2(FSaved, STDERR_FILENO);
        ::close(FSaved);
    }
    TStandardErrorCapture(const TStandardErrorCapture&) = delete;
    TStandardErrorCapture& operator=(const TStandardErrorCapture&) = delete;

private:
    int FSaved;
};

class RecordStorePostgresTest : public ::testing::Test {
protected:
    TServices Services{SharedServer.Server().NewDatabase()};
    TDoorlockRecordManager& Store = Services.RecordStore;
};

TEST_F(RecordStorePostgresTest, ARestartedServerIsReachedAgainByTheNextOperation)
{
    Store.SetLastCheckInTime("000101", Stamp);
    SharedServer.Server().Stop();
    EXPECT_EQ(Store.GetLastCheckInTime("000101"), 0);  // fails, logged
    SharedServer.Server().Start();
    Store.SetLastCheckInTime("000102", Stamp);
    EXPECT_EQ(Store.GetLastCheckInTime("000101"), Stamp);
    EXPECT_EQ(Store.GetLastCheckInTime("000102"), Stamp);
    const std::vector<std::string> entries = Services.Entries();
    ASSERT_EQ(entries.size(), 3u) << ::testing::PrintToString(entries);
    EXPECT_EQ(entries[0], "新建房间000101");
    EXPECT_EQ(entries[2], "新建房间000102");
}

TEST_F(RecordStorePostgresTest, AConnectionLostInsideABatchLosesOnlyWhatItHeldAndTheRestReconnects)
{
    const std::string errorFile = Services.Dir.File("stderr");
    TStandardErrorCapture capture(errorFile);
    {
        TDoorlockRecordManager::TBatch issue(Store);
        Store.SetLastCheckInTime("000101", Stamp);
        recordstoretest::TDirectConnection administrator(Services.StoreConnection);
        administrator.Session << "select pg_terminate_backend(pid) from pg_stat_activity"
                                 " where datname = current_database() and pid <> pg_backend_pid()";
        Store.SetLastCheckInTime("000102", Stamp);  // fails on the lost connection, logged
        Store.AddIssueCardRecord({"R", "1", "000103", 1, Stamp, Stamp, Stamp, false, "G", Stamp});
    }
    recordstoretest::TDirectConnection direct(Services.StoreConnection);
    EXPECT_EQ(direct.Count("T_Room", "000101"), 0);  // uncommitted when the connection went
    EXPECT_EQ(direct.Count("T_IssueCardRecord", "000103"), 1);
    const std::vector<std::string> entries = Services.Entries();
    ASSERT_EQ(entries.size(), 2u) << ::testing::PrintToString(entries);
    EXPECT_EQ(entries[0], "新建房间000101");
    EXPECT_NE(entries[1].find("Connection failed"), std::string::npos) << entries[1];
    EXPECT_EQ(testsupport::ReadFile(errorFile), "");
}

TEST_F(RecordStorePostgresTest, AStoreOpenedOnExistingTablesPrintsNothing)
{
    const std::string errorFile = Services.Dir.File("stderr");
    bool opened = false;
    {
        TStandardErrorCapture capture(errorFile);
        opened = TDoorlockRecordManager(Services.StoreConnection).Open();
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(testsupport::ReadFile(errorFile), "");
}

}  // namespace

namespace {

// What keeps a PostgreSQL server that stops answering from holding the program: given values stay.
TEST(RecordStoreTimeoutsTest, APostgresConnectionGetsAConnectTimeOutAndKeepAlivesUnlessItGivesThem)
{
    const std::string keepAlives = " keepalives=1 keepalives_idle=30 keepalives_interval=10 keepalives_count=3";
    struct TCase {
        const char* Name;
        std::string Connection;
        std::string Bounded;
    };
    const std::vector<TCase> cases = {
        {"neither", "postgresql://host=db dbname=hotel",
         "postgresql://host=db dbname=hotel connect_timeout=5" + keepAlives},
        {"its own connect time-out", "postgresql://host=db connect_timeout=12",
         "postgresql://host=db connect_timeout=12" + keepAlives},
        {"its own keep-alives", "postgresql://host=db keepalives=0",
         "postgresql://host=db keepalives=0 connect_timeout=5"},
        {"SQLite", "sqlite3://db=\"/var/lib/kx720hand/Client.db\" timeout=3",
         "sqlite3://db=\"/var/lib/kx720hand/Client.db\" timeout=3"},
    };
    for (const TCase& test : cases)
        EXPECT_EQ(TRecordStore::WithTimeouts(test.Connection), test.Bounded) << test.Name;
}

}  // namespace
