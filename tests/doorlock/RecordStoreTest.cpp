// Record-store behaviour that every database engine must show; instantiated per engine by each test program.

#include "tests/doorlock/RecordStoreTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "doorlock/DateTimeUnit.h"

namespace recordstoretest {

namespace {

const double Stamp = DateTimeFromText("2008-05-12 13:30:00.125");
const double Later = DateTimeFromText("2008-05-13 09:00:00");

// Runs desk(i, ready) in count child processes, as several front desks sharing the database; each desk
// calls ready() once prepared, which returns when every desk is, so that their work overlaps. True when
// every desk returned true.
bool RunDesksAtOnce(int count, const std::function<bool(int, const std::function<void()>&)>& desk)
{
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0)
        return false;
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const auto waitForTheOthers = [&] {
                char signal = 'r';
                // A lost byte only ends the wait early; the parent counts the children's results.
                if (::write(ready[1], &signal, 1) != 1)
                    return;
                [[maybe_unused]] const ssize_t end = ::read(release[0], &signal, 1);  // 0 when the parent lets go
            };
            ::_exit(desk(i, waitForTheOthers) ? 0 : 1);  // no static destructors: they belong to the parent
        }
        children.push_back(child);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char signal;
    for (int i = 0; i < count && ::read(ready[0], &signal, 1) == 1; ++i) {
    }
    ::close(ready[0]);
    ::close(release[1]);
    bool allDone = true;
    for (pid_t child : children) {
        int status = 0;
        allDone = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && allDone;
    }
    return allDone;
}

}  // namespace

TEST_P(RecordStoreTest, UnknownRoomHasNoStampAndLogsNothing)
{
    EXPECT_EQ(Store.GetLastCheckInTime("000101"), 0);
    EXPECT_TRUE(Services.Entries().empty());
}

TEST_P(RecordStoreTest, SetLastCheckInTimeEntersANewRoomThenUpdatesIt)
{
    Store.SetLastCheckInTime("000101", Stamp);
    EXPECT_EQ(Store.GetLastCheckInTime("000101"), Stamp);
    EXPECT_EQ(Services.Entries(), std::vector<std::string>{"新建房间000101"});

    Store.SetLastCheckInTime("000101", Later);
    EXPECT_EQ(Store.GetLastCheckInTime("000101"), Later);
    EXPECT_EQ(Services.Entries().size(), 1u);  // an update logs nothing
    TDirectConnection direct(Services.StoreConnection);
    EXPECT_EQ(direct.Count("T_Room", "000101"), 1);
}

TEST_P(RecordStoreTest, AddRoomForARoomAlreadyThereAddsNoSecondRow)
{
    Store.AddRoom("000101", Stamp);
    Store.AddRoom("000101", Later);
    EXPECT_EQ(Store.GetLastCheckInTime("000101"), Stamp);
    TDirectConnection direct(Services.StoreConnection);
    EXPECT_EQ(direct.Count("T_Room", "000101"), 1);
    EXPECT_EQ(Services.Entries(), std::vector<std::string>{"新建房间000101"});
}

TEST_P(RecordStoreTest, RoomCodesWithQuotesAndSqlAreStoredAndFoundLikeAnyOther)
{
    const std::string codes[] = {"1'2", "'; drop table T_Room; --", "0\"1", "楼1'", "", "a:RoomNo"};
    double stamp = Stamp;
    for (const std::string& code : codes)
        Store.SetLastCheckInTime(code, stamp += 1);
    stamp = Stamp;
    for (const std::string& code : codes)
        EXPECT_EQ(Store.GetLastCheckInTime(code), stamp += 1) << code;
    EXPECT_EQ(Store.GetLastCheckInTime("12"), 0);
    EXPECT_EQ(Services.Entries().size(), std::size(codes));  // one "新建房间" each, no error
}

TEST_P(RecordStoreTest, AddIssueCardRecordWritesAllTenValues)
{
    Store.AddIssueCardRecord({"", "123456789012", "1'2", 1, Stamp, Stamp + 0.5, Later, true, "Test",
                              DateTimeFromText("2008-05-12 13:31:00")});
    TDirectConnection direct(Services.StoreConnection);
    std::string registerId, cardNo, guestName;
    double lastCheckIn = 0, checkIn = 0, checkOut = 0, operatingTime = 0;
    int cardType = 0, isCopy = 0;
    soci::indicator registerIdIndicator = soci::i_null;
    direct.Session << "select RegisterId, CardNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy,"
                      " GuestName, OpratingTime from T_IssueCardRecord where RoomNo='1''2'",
        soci::into(registerId, registerIdIndicator), soci::into(cardNo), soci::into(cardType), soci::into(lastCheckIn),
        soci::into(checkIn), soci::into(checkOut), soci::into(isCopy), soci::into(guestName), soci::into(operatingTime);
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

TEST_P(RecordStoreTest, TwoThreadsAtOnceGetEveryOperationDone)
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
    TDirectConnection direct(Services.StoreConnection);
    EXPECT_EQ(direct.Count("T_IssueCardRecord", "A"), PerThread);
    EXPECT_EQ(direct.Count("T_IssueCardRecord", "B"), PerThread);
    EXPECT_EQ(Store.GetLastCheckInTime("A4"), Stamp + PerThread - 1);
    EXPECT_EQ(Services.Entries().size(), 10u);  // five new rooms per thread, no error
}

TEST_P(RecordStoreTest, TwoDesksIssuingForTheSameNewRoomsLeaveOneRowPerRoom)
{
    constexpr int Rooms = 300;
    const std::string connection = Services.StoreConnection;
    ASSERT_TRUE(RunDesksAtOnce(2, [&](int desk, const std::function<void()>& ready) {
        TDoorlockRecordManager store(connection);
        store.Open();
        ready();
        for (int room = 0; room < Rooms; ++room) {
            TDoorlockRecordManager::TBatch issue(store);
            store.SetLastCheckInTime("R" + std::to_string(room), Stamp + desk);
        }
        return true;
    }));
    TDirectConnection direct(connection);
    int rows = 0, rooms = 0;
    direct.Session << "select count(*), count(distinct RoomNo) from T_Room", soci::into(rows), soci::into(rooms);
    EXPECT_EQ(rooms, Rooms);
    EXPECT_EQ(rows, Rooms);
    const std::vector<std::string> entries = Services.Entries();
    EXPECT_EQ(entries.size(), size_t(Rooms))
        << "each room entered once, no error: " << ::testing::PrintToString(entries);
}

TEST_P(RecordStoreTest, SeveralProgramsOpeningAnEmptyDatabaseAtOnceAllSucceed)
{
    for (int round = 0; round < 3; ++round) {
        const std::string dir = Services.Dir.File("round" + std::to_string(round));
        std::filesystem::create_directory(dir);
        const std::string connection = TDoorlockRecordManager::ConnectionFor(GetParam().FreshDatabase(), dir);
        EXPECT_TRUE(RunDesksAtOnce(4,
                                   [&](int, const std::function<void()>& ready) {
                                       ready();
                                       return TDoorlockRecordManager(connection).Open();
                                   }))
            << "round " << round;
    }
    EXPECT_TRUE(Services.Entries().empty()) << ::testing::PrintToString(Services.Entries());
}

TEST_P(RecordStoreTest, AStoreOfAnEarlierVersionWithDuplicateRoomsKeepsWorking)
{
    {
        TDirectConnection direct(Services.StoreConnection);
        direct.Session << "drop table T_Room";
        direct.Session << "create table T_Room(RoomNo varchar(255), LastCheckInTime double precision)";
        direct.Session << "create index IX_Room_RoomNo on T_Room(RoomNo)";
        direct.Session
            << "insert into T_Room(RoomNo, LastCheckInTime) values('000101', 1), ('000101', 2), ('000102', 3)";
    }
    TDoorlockRecordManager store(Services.StoreConnection);
    store.SetLastCheckInTime("000101", Later);
    EXPECT_EQ(store.GetLastCheckInTime("000101"), Later);
    EXPECT_EQ(store.GetLastCheckInTime("000102"), 3);
    TDirectConnection direct(Services.StoreConnection);
    int updated = 0;
    direct.Session << "select count(*) from T_Room where RoomNo='000101' and LastCheckInTime=:Stamp",
        soci::into(updated), soci::use(Later, "Stamp");
    EXPECT_EQ(updated, 2);
    EXPECT_TRUE(Services.Entries().empty()) << ::testing::PrintToString(Services.Entries());
}

}  // namespace recordstoretest
