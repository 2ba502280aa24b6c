#include <gtest/gtest.h>

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "doorlock/DateTimeUnit.h"
#include "tests/doorlock/HandlerTestSupport.h"

namespace {

using handlertest::TServices;

const double Stamp = DateTimeFromText("2008-05-12 13:30:00.125");
const double Later = DateTimeFromText("2008-05-13 09:00:00");

std::string SqliteConnection(const std::string& path, int timeoutSeconds)
{
    return "sqlite3://db=\"" + path + "\" timeout=" + std::to_string(timeoutSeconds);
}

// A second, independent connection to the test's database, as another program would open it.
class TDirectConnection {
public:
    explicit TDirectConnection(const std::string& path) : Session(soci::sqlite3, "db=\"" + path + "\"") {}

    int Count(const std::string& table, const std::string& roomCode)
    {
        int count = 0;
        Session << "select count(*) from " + table + " where RoomNo=:RoomNo", soci::into(count),
            soci::use(roomCode, "RoomNo");
        return count;
    }
    soci::session Session;
};

class DoorlockRecordManagerTest : public ::testing::Test {
protected:
    std::string DbPath() const { return Services.Dir.File("Client.db"); }
    TServices Services;
    TDoorlockRecordManager& Store = Services.RecordStore;
};

TEST_F(DoorlockRecordManagerTest, OpenCreatesBothTablesInWriteAheadMode)
{
    TDirectConnection direct(DbPath());
    std::string journalMode;
    direct.Session << "pragma journal_mode", soci::into(journalMode);
    EXPECT_EQ(journalMode, "wal");
    EXPECT_EQ(direct.Count("T_Room", "x"), 0);
    EXPECT_EQ(direct.Count("T_IssueCardRecord", "x"), 0);
    EXPECT_TRUE(Services.Entries().empty());
}

TEST_F(DoorlockRecordManagerTest, UnknownRoomHasNoStampAndLogsNothing)
{
    EXPECT_EQ(Store.GetLastCheckInTime("000101"), 0);
    EXPECT_TRUE(Services.Entries().empty());
}

TEST_F(DoorlockRecordManagerTest, SetLastCheckInTimeEntersANewRoomThenUpdatesIt)
{
    Store.SetLastCheckInTime("000101", Stamp);
    EXPECT_EQ(Store.GetLastCheckInTime("000101"), Stamp);
    EXPECT_EQ(Services.Entries(), std::vector<std::string>{"新建房间000101"});

    Store.SetLastCheckInTime("000101", Later);
    EXPECT_EQ(Store.GetLastCheckInTime("000101"), Later);
    EXPECT_EQ(Services.Entries().size(), 1u);   // an update logs nothing
    TDirectConnection direct(DbPath());
    EXPECT_EQ(direct.Count("T_Room", "000101"), 1);
}

TEST_F(DoorlockRecordManagerTest, SetLastCheckInTimeChangesEveryRowOfTheRoomAndNoOther)
{
    Store.AddRoom("000101", Stamp);
    Store.AddRoom("000101", Stamp);
    Store.AddRoom("000102", Stamp);
    Store.SetLastCheckInTime("000101", Later);
    TDirectConnection direct(DbPath());
    int updated = 0;
    direct.Session << "select count(*) from T_Room where RoomNo='000101' and LastCheckInTime=:Stamp",
        soci::into(updated), soci::use(Later, "Stamp");
    EXPECT_EQ(updated, 2);
    EXPECT_EQ(Store.GetLastCheckInTime("000102"), Stamp);
}

TEST_F(DoorlockRecordManagerTest, RoomCodesWithQuotesAndSqlAreStoredAndFoundLikeAnyOther)
{
    const std::string codes[] = {"1'2", "'; drop table T_Room; --", "0\"1", "楼1'", "", "a:RoomNo"};
    double stamp = Stamp;
    for (const std::string& code : codes)
        Store.SetLastCheckInTime(code, stamp += 1);
    stamp = Stamp;
    for (const std::string& code : codes)
        EXPECT_EQ(Store.GetLastCheckInTime(code), stamp += 1) << code;
    EXPECT_EQ(Store.GetLastCheckInTime("12"), 0);
    EXPECT_EQ(Services.Entries().size(), std::size(codes));   // one "新建房间" each, no error
}

TEST_F(DoorlockRecordManagerTest, AddIssueCardRecordWritesAllTenValues)
{
    Store.AddIssueCardRecord(
        {"", "123456789012", "1'2", 1, Stamp, Stamp + 0.5, Later, true, "Test", DateTimeFromText("2008-05-12 13:31:00")});
    TDirectConnection direct(DbPath());
    std::string registerId, cardNo, guestName;
    double lastCheckIn = 0, checkIn = 0, checkOut = 0, operatingTime = 0;
    int cardType = 0, isCopy = 0;
    soci::indicator registerIdIndicator = soci::i_null;
    direct.Session << "select RegisterId, CardNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy,"
                      " GuestName, OpratingTime from T_IssueCardRecord where RoomNo='1''2'",
        soci::into(registerId, registerIdIndicator), soci::into(cardNo), soci::into(cardType),
        soci::into(lastCheckIn), soci::into(checkIn), soci::into(checkOut), soci::into(isCopy),
        soci::into(guestName), soci::into(operatingTime);
    ASSERT_TRUE(direct.Session.got_data());
    EXPECT_EQ(registerIdIndicator, soci::i_ok);
    EXPECT_EQ(registerId, "");
    EXPECT_EQ(cardNo, "123456789012");
    EXPECT_EQ(cardType, 1);
    EXPECT_EQ(lastCheckIn, Stamp);
    EXPECT_EQ(checkIn, Stamp + 0.5);
    EXPECT_EQ(checkOut, Later);
    EXPECT_EQ(isCopy, 1);
    EXPECT_EQ(guestName, "Test");
    EXPECT_EQ(DateTimeToText(operatingTime), "2008-05-12 13:31:00");
    EXPECT_TRUE(Services.Entries().empty());
}

TEST_F(DoorlockRecordManagerTest, TwoThreadsAtOnceGetEveryOperationDone)
{
    constexpr int PerThread = 40;
    auto work = [this](const std::string& prefix) {
        for (int i = 0; i < PerThread; ++i) {
            Store.SetLastCheckInTime(prefix + std::to_string(i % 5), Stamp + i);
            Store.AddIssueCardRecord({"R", std::to_string(i), prefix, 1, Stamp, Stamp, Later, false, "G", Stamp});
            Store.GetLastCheckInTime(prefix + "0");
        }
    };
    std::thread first(work, "A");
    std::thread second(work, "B");
    first.join();
    second.join();
    TDirectConnection direct(DbPath());
    EXPECT_EQ(direct.Count("T_IssueCardRecord", "A"), PerThread);
    EXPECT_EQ(direct.Count("T_IssueCardRecord", "B"), PerThread);
    EXPECT_EQ(Store.GetLastCheckInTime("A4"), Stamp + PerThread - 1);
    EXPECT_EQ(Services.Entries().size(), 10u);   // five new rooms per thread, no error
}

TEST_F(DoorlockRecordManagerTest, BatchCommitsTogetherAndAFailingOperationUndoesOnlyItself)
{
    TDirectConnection direct(DbPath());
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

TEST_F(DoorlockRecordManagerTest, AStampThatIsNoNumberOrEmptyCountsAsNone)
{
    TDirectConnection direct(DbPath());
    direct.Session << "insert into T_Room(RoomNo, LastCheckInTime) values('000101', 'yesterday')";
    direct.Session << "insert into T_Room(RoomNo, LastCheckInTime) values('000102', null)";
    EXPECT_EQ(Store.GetLastCheckInTime("000101"), 0);
    EXPECT_EQ(Store.GetLastCheckInTime("000102"), 0);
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
    TDirectConnection other(Services.Dir.File("locked.db"));
    other.Session << "begin exclusive";
    const size_t before = Services.Entries().size();
    store.SetLastCheckInTime("000101", Stamp);
    store.AddIssueCardRecord({"R", "1", "000101", 1, Stamp, Stamp, Later, false, "G", Stamp});
    const std::vector<std::string> entries = Services.Entries();
    ASSERT_EQ(entries.size(), before + 2);
    EXPECT_NE(entries.back().find("locked"), std::string::npos) << entries.back();
    other.Session << "commit";
    store.SetLastCheckInTime("000101", Stamp);   // the lock is gone: the store works again
    EXPECT_EQ(store.GetLastCheckInTime("000101"), Stamp);
}

TEST_F(BrokenDatabaseTest, ReadOnlyDatabase)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    const std::string path = Services.Dir.File("readonly.db");
    TDoorlockRecordManager(SqliteConnection(path, 0)).Open();
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    TDoorlockRecordManager store(SqliteConnection(path, 0));
    ExpectEveryOperationLogged(store, "readonly");
}

} // namespace
