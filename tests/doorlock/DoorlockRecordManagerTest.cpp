#include <gtest/gtest.h>

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "doorlock/DateTimeUnit.h"
#include "tests/doorlock/RecordStoreTestSupport.h"
#include "tests/support/FileConditions.h"

namespace {

using recordstoretest::RecordStoreTest;
using recordstoretest::TDirectConnection;
using recordstoretest::TStoreEngine;
using testsupport::TServices;

const double Stamp = DateTimeFromText("2008-05-12 13:30:00.125");
const double Later = DateTimeFromText("2008-05-13 09:00:00");

std::string SqliteConnection(const std::string& path, int timeoutSeconds)
{
    return "sqlite3://db=\"" + path + "\" timeout=" + std::to_string(timeoutSeconds);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, RecordStoreTest, ::testing::Values(TStoreEngine{"SQLite", [] { return ""; }}),
                         recordstoretest::EngineName);

// What only SQLite shows: its journal, its triggers, its files.
class DoorlockRecordManagerTest : public ::testing::Test {
protected:
    TServices Services;
    TDoorlockRecordManager& Store = Services.RecordStore;
};

TEST_F(DoorlockRecordManagerTest, OpenCreatesBothTablesInWriteAheadMode)
{
    TDirectConnection direct(Services.StoreConnection);
    std::string journalMode;
    direct.Session << "pragma journal_mode", soci::into(journalMode);
    EXPECT_EQ(journalMode, "wal");
    EXPECT_EQ(direct.Count("T_Room", "x"), 0);
    EXPECT_EQ(direct.Count("T_IssueCardRecord", "x"), 0);
    EXPECT_TRUE(Services.Entries().empty());
}

TEST_F(DoorlockRecordManagerTest, BatchCommitsTogetherAndAFailingOperationUndoesOnlyItself)
{
    TDirectConnection direct(Services.StoreConnection);
    direct.Session << "create trigger RefuseRoom before insert on T_Room when new.RoomNo='bad'"
                      " begin select raise(abort, 'room refused'); end";
    {
        TDoorlockRecordManager::TBatch batch(Store);
        Store.SetLastCheckInTime("bad", Stamp);
        Store.SetLastCheckInTime("good", Stamp);
        Store.AddIssueCardRecord({"R", "7", "bad", 1, Stamp, Stamp, Later, false, "G", Stamp});
    }
    EXPECT_EQ(direct.Count("T_Room", "bad"), 0);
    EXPECT_EQ(direct.Count("T_Room", "good"), 1);
    EXPECT_EQ(direct.Count("T_IssueCardRecord", "bad"), 1);
    const std::vector<std::string> entries = Services.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0].find("room refused"), std::string::npos) << entries[0];
    EXPECT_EQ(entries[1], "新建房间good");
}

// Another program may have stored a stamp as text, as SQLite lets any column hold one.
TEST_F(DoorlockRecordManagerTest, AStampStoredAsTextCountsOnlyWhenItIsADateTime)
{
    struct TCase {
        const char* Stored;  // SQL literal
        double Expected;
        bool Logged;
    };
    const TCase cases[] = {
        {"'2008-05-12 13:30:00'", DateTimeFromText("2008-05-12 13:30:00"), false},
        {"' 2008-05-12 13:30 '", DateTimeFromText("2008-05-12 13:30:00"), false},
        {"'39580.5625'", 39580.5625, false},
        {"39580.5625", 39580.5625, false},
        {"null", 0, false},
        {"''", 0, false},
        {"'yesterday'", 0, true},
        {"'2008-13-40 13:30:00'", 0, true},
        {"'2008.5'", 2008.5, false},
    };
    TDirectConnection direct(Services.StoreConnection);
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Stored);
        direct.Session << "delete from T_Room";
        direct.Session << std::string("insert into T_Room(RoomNo, LastCheckInTime) values('000101', ") + item.Stored +
                              ")";
        const size_t before = Services.Entries().size();
        EXPECT_EQ(Store.GetLastCheckInTime("000101"), item.Expected);
        const std::vector<std::string> entries = Services.Entries();
        ASSERT_EQ(entries.size(), before + (item.Logged ? 1 : 0));
        if (item.Logged) {
            EXPECT_NE(entries.back().find("000101"), std::string::npos) << entries.back();
        }
    }
}

TEST(DoorlockRecordManagerConnection, EmptySettingMeansClientDbInTheDataDirectory)
{
    EXPECT_EQ(TDoorlockRecordManager::ConnectionFor("", "/srv/front desk/"),
              "sqlite3://db=\"/srv/front desk/Client.db\" timeout=3");
    EXPECT_EQ(TDoorlockRecordManager::ConnectionFor("", "/srv/data"), "sqlite3://db=\"/srv/data/Client.db\" timeout=3");
    EXPECT_EQ(TDoorlockRecordManager::ConnectionFor("postgresql://host=db dbname=hotel", "/srv/data/"),
              "postgresql://host=db dbname=hotel");
}

TEST(DoorlockRecordManagerConnection, DataDirectoryWithBlanksHoldsTheFile)
{
    TServices services;
    const std::string dir = services.Dir.File("front desk");
    std::filesystem::create_directory(dir);
    TDoorlockRecordManager store(TDoorlockRecordManager::ConnectionFor("", dir));
    store.SetLastCheckInTime("000101", Stamp);
    EXPECT_TRUE(std::filesystem::exists(dir + "/Client.db"));
    EXPECT_EQ(store.GetLastCheckInTime("000101"), Stamp);
}

TEST(DoorlockRecordManagerConnection, NewDatabaseFilesHonourTheUmask)
{
    TServices services;
    const std::string dir = services.Dir.File("new") + "/";
    std::filesystem::create_directory(dir);
    {
        testsupport::TUmask mask(077);
        TDoorlockRecordManager store(TDoorlockRecordManager::ConnectionFor("", dir));
        store.SetLastCheckInTime("000101", Stamp);
        // The write-ahead files come and go with the connection; each new one follows the umask too.
        for (const char* name : {"Client.db", "Client.db-wal", "Client.db-shm"}) {
            const mode_t bits = testsupport::PermissionBits(dir + name);
            EXPECT_TRUE(bits == 0600u || (bits == 0 && name != std::string("Client.db"))) << name << " " << bits;
        }
    }
}

// Each broken database loses the operation, logs the database's message and leaves the caller unharmed.
class BrokenDatabaseTest : public ::testing::Test {
protected:
    void ExpectEveryOperationLogged(TDoorlockRecordManager& store, const std::string& message)
    {
        const size_t before = Services.Entries().size();
        EXPECT_EQ(store.GetLastCheckInTime("000101"), 0);
        store.SetLastCheckInTime("000101", Stamp);
        store.AddRoom("000102", Stamp);
        store.AddIssueCardRecord({"R", "1", "000101", 1, Stamp, Stamp, Later, false, "G", Stamp});
        const std::vector<std::string> entries = Services.Entries();
        ASSERT_EQ(entries.size(), before + 4);
        for (size_t i = before; i < entries.size(); ++i)
            EXPECT_NE(entries[i].find(message), std::string::npos) << entries[i];
    }
    TServices Services;
};

TEST_F(BrokenDatabaseTest, MissingDirectoryFailsEachOperationAndTheNextOneOpensOnceItExists)
{
    const std::string dir = Services.Dir.File("later");
    TDoorlockRecordManager store(TDoorlockRecordManager::ConnectionFor("", dir));
    EXPECT_FALSE(store.Open());
    ExpectEveryOperationLogged(store, "unable to open database file");
    std::filesystem::create_directory(dir);
    store.SetLastCheckInTime("000101", Stamp);
    EXPECT_EQ(store.GetLastCheckInTime("000101"), Stamp);
}

TEST_F(BrokenDatabaseTest, FileThatIsNoDatabase)
{
    std::ofstream(Services.Dir.File("junk.db")) << std::string(4096, 'x');
    TDoorlockRecordManager store(SqliteConnection(Services.Dir.File("junk.db"), 0));
    ExpectEveryOperationLogged(store, "file is not a database");
}

TEST_F(BrokenDatabaseTest, DatabaseLockedByAnotherProgram)
{
    TDoorlockRecordManager store(SqliteConnection(Services.Dir.File("locked.db"), 0));
    ASSERT_TRUE(store.Open());
    TDirectConnection other(SqliteConnection(Services.Dir.File("locked.db"), 0));
    other.Session << "begin exclusive";
    const size_t before = Services.Entries().size();
    store.SetLastCheckInTime("000101", Stamp);
    store.AddIssueCardRecord({"R", "1", "000101", 1, Stamp, Stamp, Later, false, "G", Stamp});
    const std::vector<std::string> entries = Services.Entries();
    ASSERT_EQ(entries.size(), before + 2);
    EXPECT_NE(entries.back().find("locked"), std::string::npos) << entries.back();
    other.Session << "commit";
    store.SetLastCheckInTime("000101", Stamp);  // the lock is gone: the store works again
    EXPECT_EQ(store.GetLastCheckInTime("000101"), Stamp);
}

TEST_F(BrokenDatabaseTest, ReadOnlyDatabaseIsReadButNotWritten)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    const std::string path = Services.Dir.File("readonly.db");
    TDoorlockRecordManager(SqliteConnection(path, 0)).SetLastCheckInTime("000101", Stamp);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    TDoorlockRecordManager store(SqliteConnection(path, 0));
    const size_t before = Services.Entries().size();
    EXPECT_EQ(store.GetLastCheckInTime("000101"), Stamp);
    store.SetLastCheckInTime("000101", Later);
    store.AddRoom("000102", Stamp);
    store.AddIssueCardRecord({"R", "1", "000101", 1, Stamp, Stamp, Later, false, "G", Stamp});
    const std::vector<std::string> entries = Services.Entries();
    ASSERT_EQ(entries.size(), before + 3);
    for (size_t i = before; i < entries.size(); ++i)
        EXPECT_NE(entries[i].find("readonly"), std::string::npos) << entries[i];
    EXPECT_EQ(store.GetLastCheckInTime("000101"), Stamp);
}

TEST_F(BrokenDatabaseTest, ConnectionTextIsLoggedWithoutItsPassword)
{
    const std::string texts[] = {
        "postgresql:/host=127.0.0.1 password=Geheim1 dbname=hotel",
        "postgresql://host=127.0.0.1 port=1 password='Geheim 2' dbname",
        "postgresql://host=127.0.0.1 port=1 PASSWORD = Geheim3 dbname",
        "postgresql://postgresql://desk:Geheim4@127.0.0.1:1/hotel",
        "postgresql://postgresql://desk@127.0.0.1:1/hotel?password=Geheim5&sslmode=disable",
        "no-such-engine://password=Geheim6",
        "password=Geheim7",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const size_t before = Services.Entries().size();
        TDoorlockRecordManager store(text);
        EXPECT_FALSE(store.Open());
        const std::vector<std::string> entries = Services.Entries();
        ASSERT_EQ(entries.size(), before + 1);
        EXPECT_EQ(entries.back().find("Geheim"), std::string::npos) << entries.back();
    }
}

}  // namespace
