/*
 * Sends XML requests to the door-lock message handler and checks the reply, the device call, the
 * database rows and the log entries. Most tests call the handler directly with a fake device and a
 * recording peer; the last group sends requests through a served port. Options, device, record
 * store and the keep-connection flag are process-wide values, so a test sets them before it
 * handles a request, and the fixture saves them first.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <optional>

#include "doorlock/DateTimeUnit.h"
#include "doorlock/DoorlockKindUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "interface/GlobalsUnit.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/HandlerTestSupport.h"
#include "tests/support/ProcessWideValues.h"

namespace {

using testsupport::TFakeDoorlock;
using testsupport::TRecordingPeer;
using testsupport::TServices;
using Entries = std::vector<std::string>;

// The log entry for an incoming request starts with this, and the request follows unchanged.
const std::string Received = "收到消息: \r\n";

// An IssueCard request for room 00 01 01, check-in 2008-05-12 14:00:00, check-out 2008-05-14 12:00:00.
std::string IssueRequest(const std::string& isCopy = "0", std::optional<std::string> keepConnection = std::nullopt)
{
    // The tests name children by position from zero: Copy is child 10 and Keep child 11. Without
    // keepConnection the Keep element is left out altogether, which differs from an empty one. The
    // guest name holds an entity, so the device and the record must see "李四 & Co".
    return "<Request type=\"IssueCard\"><Id>0</Id><RegisterId>R-77</RegisterId><Building>00</Building>"
           "<Floor>01</Floor><Room>01</Room><Guest>李四 &amp; Co</Guest><InDate>2008-05-12</InDate>"
           "<InTime>14:00:00</InTime><OutDate>2008-05-14</OutDate><OutTime>12:00:00</OutTime><Copy>" +
           isCopy + "</Copy>" + (keepConnection ? "<Keep>" + *keepConnection + "</Keep>" : "") + "</Request>";
}

std::string DoorResponse(const std::string& code, const std::string& message, const std::string& cardNo)
{
    // RequestID stays empty even though IssueRequest sends an Id. The arguments go in unescaped.
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" + message +
           "</ResultMessage><CardNo>" + cardNo + "</CardNo></DoorResponse>";
}

// Gives each test a working device, a cleared flag and its own services. Tests that loop over
// cases build another TServices per case, so that the log and the database start empty each time.
class DoorlockHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Doorlock = &Device;
        KeepConnection = false;
    }

    // A new handler for each request, so what carries over from one request to the next lives
    // outside it.
    void Handle(const std::string& request) { TDoorlockMessageHandler().HandleMessage(Peer, request); }

    std::string Response() const { return testsupport::OnlyResponse(Peer); }

    int RowCount(const std::string& table) { return RowCountIn(Services, table); }

    static int RowCountIn(const TServices& services, const std::string& table)
    {
        // Opens its own session on the database file, so the count shows what was really written
        // and does not rely on the record store under test. The table name is pasted into the SQL,
        // so pass only fixed names.
        soci::session direct(soci::sqlite3, "db=\"" + services.Dir.File("Client.db") + "\"");
        int count = 0;
        direct << "select count(*) from " + table, soci::into(count);
        return count;
    }

    // Members are destroyed in reverse order, so this one goes last, after the Device that
    // Doorlock still points to.
    testsupport::TProcessWideValues SavedGlobals;  // first: restores what the test set, however it ends
    TServices Services;
    TFakeDoorlock Device;
    TRecordingPeer Peer;
};

struct TAnswerCase {
    const char* Name;
    std::string Request;
    bool DeviceSucceeds;
    std::string Response;
    // The third of five log entries. It has no trailing blank, while the erase replies do.
    std::string OutcomeEntry;
};

TEST_F(DoorlockHandlerTest, AnswersEachRequestTypeWithItsExactBytesAndLogEntries)
{
    // A failure answers 500 with card number 0, and so does erasing for the number even when it
    // succeeds. The attribute value is trimmed and the attribute name matches in any case.
    const TAnswerCase cases[] = {
        {"issue", IssueRequest(), true, DoorResponse("200", "发卡成功", "4242"), "房间(01)发卡成功"},
        {"issue fails", IssueRequest(), false, DoorResponse("500", "发卡失败", "0"), "房间(01)发卡失败"},
        {"read", "<R type=\"ReadCard\"/>", true, DoorResponse("200", "读卡成功", "4242"), "读卡成功，卡号为：4242"},
        {"read fails", "<R type=\"ReadCard\"/>", false, DoorResponse("500", "读卡失败", "0"), "读卡失败"},
        {"erase", "<R type=\"EraseCard\"/>", true, DoorResponse("200", "注销卡成功 ", "0"), "注销卡成功"},
        {"erase fails", "<R type=\"EraseCard\"/>", false, DoorResponse("500", "注销卡失败 ", "0"), "注销卡失败"},
        {"type trimmed", "<R type=\" \tReadCard\r\n\"/>", true, DoorResponse("200", "读卡成功", "4242"),
         "读卡成功，卡号为：4242"},
        {"type name in capitals", "<R TYPE=\"ReadCard\"/>", true, DoorResponse("200", "读卡成功", "4242"),
         "读卡成功，卡号为：4242"},
    };
    for (const TAnswerCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The handler gets no services as an argument, so this new set takes over from the
        // fixture's for the row.
        TServices services;
        // Peer outlasts the row, so the previous reply has to go before the next one is read.
        Peer.Writes.clear();
        Device.Succeeds = c.DeviceSucceeds;
        Handle(c.Request);
        EXPECT_EQ(Response(), c.Response);
        EXPECT_EQ(services.Entries(), (Entries{Received + c.Request, "执行操作->", c.OutcomeEntry,
                                               "返回数据:" + c.Response, "完成一次操作"}));
    }
}

TEST_F(DoorlockHandlerTest, NegativeCardNumbersAreWrittenInDecimal)
{
    // Too large for 32 bits, so the number must stay 64 bits wide all the way to the reply.
    Device.CardNo = -9000000000;
    Handle("<R type=\"ReadCard\"/>");
    EXPECT_EQ(Response(), DoorResponse("200", "读卡成功", "-9000000000"));
}

TEST_F(DoorlockHandlerTest, WithoutDeviceEveryRequestFails)
{
    // A missing device gives the same replies as a device that fails.
    Doorlock = nullptr;
    // The explicit std::string gives all pairs one type; without it the list's element type could
    // not be deduced.
    for (const auto& [request, response] :
         {std::pair{IssueRequest(), DoorResponse("500", "发卡失败", "0")},
          std::pair{std::string("<R type=\"ReadCard\"/>"), DoorResponse("500", "读卡失败", "0")},
          std::pair{std::string("<R type=\"EraseCard\"/>"), DoorResponse("500", "注销卡失败 ", "0")}}) {
        Peer.Writes.clear();
        Handle(request);
        EXPECT_EQ(Response(), response);
    }
}

TEST_F(DoorlockHandlerTest, UnknownTypeSendsNothingAndLogsTheEmptyEnvelope)
{
    // The type value is case-sensitive, unlike the attribute name. A missing, empty or differently
    // named attribute counts as unknown too.
    for (const std::string request : {"<R type=\"readcard\"/>", "<R/>", "<R type=\"\"/>", "<R kind=\"ReadCard\"/>"}) {
        TServices services;
        Handle(request);
        EXPECT_TRUE(Peer.Writes.empty()) << request;
        // The envelope is logged with empty fields and card number 0 although none of it was sent.
        EXPECT_EQ(services.Entries(),
                  (Entries{Received + request, "执行操作->", "返回数据:" + DoorResponse("", "", "0"), "完成一次操作"}));
    }
}

TEST_F(DoorlockHandlerTest, BadRequestsAreNotAnsweredAndChangeNothing)
{
    std::string missingCopy = IssueRequest();
    // Copy is the last child when Keep is absent, so this leaves children 0 to 9.
    missingCopy.replace(missingCopy.find("<Copy>"), std::string("<Copy>0</Copy>").size(), "");
    // Keep is "0" here while the flag is true before the call. A handler that stored the flag
    // before it had checked the dates would clear it and fail the test.
    std::string badCheckOut = IssueRequest("0", "0");
    badCheckOut.replace(badCheckOut.find("2008-05-14"), 10, "2008-13-40");
    std::string badCheckIn = IssueRequest("0", "0");
    badCheckIn.replace(badCheckIn.find("14:00:00"), 8, "25:00:00");
    // The first four requests fail in parsing, before the entry that marks the start of the
    // operation; the others fail after it.
    const struct {
        const char* Name;
        std::string Request;
        Entries LogEntries;  // after the received request
    } cases[] = {
        {"empty", "", {}},
        {"not XML", "hello", {}},
        {"broken XML", "<R type=\"IssueCard\"><a>", {}},
        {"two roots", "<R type=\"ReadCard\"/><R type=\"ReadCard\"/>", {}},
        {"no child 10", missingCopy, {"执行操作->"}},
        {"no children", "<R type=\"IssueCard\"/>", {"执行操作->"}},
        {"impossible check-out", badCheckOut, {"执行操作->"}},
        {"impossible check-in", badCheckIn, {"执行操作->"}},
    };
    const double stored = DateTimeFromText("2008-05-10 12:00:00");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TServices services;
        services.SysOptions.UseNativeDoorlockDb = true;
        services.SysOptions.SaveDoorlockRecord = true;
        services.RecordStore.AddRoom("000101", stored);  // logs its own entry
        KeepConnection = true;
        // The exception leaves HandleMessage, and its caller has to deal with it. The wire tests
        // show the connection being closed as a result.
        EXPECT_ANY_THROW(Handle(c.Request));
        EXPECT_TRUE(KeepConnection);
        EXPECT_TRUE(Peer.Writes.empty());
        EXPECT_TRUE(Device.IssueCalls.empty());
        // AddRoom wrote the first entry while the row was set up.
        Entries expected{"新建房间000101", Received + c.Request};
        expected.insert(expected.end(), c.LogEntries.begin(), c.LogEntries.end());
        EXPECT_EQ(services.Entries(), expected);
        // Compared exactly: the room's stamp must not have been touched.
        EXPECT_EQ(services.RecordStore.GetLastCheckInTime("000101"), stored);
        EXPECT_EQ(RowCountIn(services, "T_Room"), 1);
        EXPECT_EQ(RowCountIn(services, "T_IssueCardRecord"), 0);
    }
}

TEST_F(DoorlockHandlerTest, ChildElevenSetsOrClearsKeepConnectionAndItsAbsenceKeepsIt)
{
    // An absent child leaves the flag alone, but an empty one clears it, as do "0", "false" and
    // "no". "1", "true" in any case and a padded " 2 " set it.
    const struct {
        std::optional<std::string> Child;
        bool Before;
        bool After;
    } cases[] = {
        {std::nullopt, false, false}, {std::nullopt, true, true}, {"1", false, true}, {"true", false, true},
        {"TRUE", false, true},        {" 2 ", false, true},       {"0", true, false}, {"false", true, false},
        {"no", true, false},          {"", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Child.value_or("(none)") + (c.Before ? " from true" : " from false"));
        KeepConnection = c.Before;
        Peer.Writes.clear();
        Handle(IssueRequest("0", c.Child));
        EXPECT_EQ(KeepConnection, c.After);
        EXPECT_EQ(Response(), DoorResponse("200", "发卡成功", "4242"));
    }
}

TEST_F(DoorlockHandlerTest, WithoutNativeStoreTheDeviceGetsTheDelayedRequestTimesAndTheStoreIsUntouched)
{
    // The first delay is taken off check-in, 14:00 to 13:30, and the second is added to check-out,
    // 12:00 to 13:00.
    Services.SysOptions.DelayMinutes = 30;
    Services.SysOptions.DelayMinutes2 = 60;
    Handle(IssueRequest("1"));
    ASSERT_EQ(Device.IssueCalls.size(), 1u);
    const TFakeDoorlock::TIssueCall& call = Device.IssueCalls[0];
    EXPECT_EQ(DateTimeToText(call.Stamp), "2008-05-12 13:30:00");
    // Without the native store both stamps are the delayed check-in time.
    EXPECT_EQ(call.Stamp2, call.Stamp);
    EXPECT_EQ(DateTimeToText(call.EndTime), "2008-05-14 13:00:00");
    EXPECT_EQ(call.EndTime2, call.EndTime);
    EXPECT_EQ(call.RegisterId, "R-77");
    EXPECT_EQ(call.BuildingCode + "|" + call.FloorCode + "|" + call.RoomNo, "00|01|01");
    EXPECT_EQ(call.GuestName, "李四 & Co");
    EXPECT_TRUE(call.IsCopy);
    EXPECT_EQ(RowCount("T_Room"), 0);
    EXPECT_EQ(RowCount("T_IssueCardRecord"), 0);
}

TEST_F(DoorlockHandlerTest, MostNegativeDelaysMoveTheTimesByTheirFullAmount)
{
    Services.SysOptions.DelayMinutes = INT32_MIN;
    Services.SysOptions.DelayMinutes2 = INT32_MIN;
    Handle(IssueRequest("1"));
    ASSERT_EQ(Device.IssueCalls.size(), 1u);
    // Subtracting the most negative delay moves check-in forward by 1491308 days and 128 minutes,
    // while adding it moves check-out back as far. Check-in then lies after check-out, and the
    // card is issued all the same.
    EXPECT_NEAR(Device.IssueCalls[0].Stamp, DateTimeFromText("2008-05-12 14:00:00") + 1491308 + 128.0 / 1440, 1e-6);
    EXPECT_NEAR(Device.IssueCalls[0].EndTime, DateTimeFromText("2008-05-14 12:00:00") - 1491308 - 128.0 / 1440, 1e-6);
    EXPECT_EQ(Response(), DoorResponse("200", "发卡成功", "4242"));
}

TEST_F(DoorlockHandlerTest, NativeStoreGivesANewCardTheClockLessDelayAndKeepsItForTheRoom)
{
    Services.SysOptions.UseNativeDoorlockDb = true;
    Services.SysOptions.DelayMinutes = 30;
    // The clock is read before and after the request, so the stamp must fall between the two. It
    // comes from the current time, not from the 2008 check-in in the request.
    const double before = AddMinutes(NowDateTime(), -30);
    Handle(IssueRequest("0"));
    const double after = AddMinutes(NowDateTime(), -30);
    ASSERT_EQ(Device.IssueCalls.size(), 1u);
    const double stamp = Device.IssueCalls[0].Stamp;
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    // The store keeps the very double the device got, because later copies must carry the same
    // stamp.
    EXPECT_EQ(Services.RecordStore.GetLastCheckInTime("000101"), stamp);
    // The room is entered before the outcome is logged. As a failed new card leaves no room
    // behind, the entry is made only once the device has succeeded.
    EXPECT_EQ(Services.Entries(),
              (Entries{Received + IssueRequest("0"), "执行操作->", "新建房间000101", "房间(01)发卡成功",
                       "返回数据:" + DoorResponse("200", "发卡成功", "4242"), "完成一次操作"}));
}

TEST_F(DoorlockHandlerTest, NativeStoreGivesACopyTheRoomsStampAndLeavesTheStoreAlone)
{
    Services.SysOptions.UseNativeDoorlockDb = true;
    // The half second would reveal a store that rounds to whole seconds.
    const double stored = DateTimeFromText("2008-05-10 12:00:00.500");
    Services.RecordStore.AddRoom("000101", stored);
    Handle(IssueRequest("1"));
    ASSERT_EQ(Device.IssueCalls.size(), 1u);
    // The room's own stamp goes out unchanged: neither the delay nor the request's check-in time
    // plays a part.
    EXPECT_EQ(Device.IssueCalls[0].Stamp, stored);
    EXPECT_EQ(Device.IssueCalls[0].Stamp2, stored);
    EXPECT_EQ(Services.RecordStore.GetLastCheckInTime("000101"), stored);
    EXPECT_EQ(RowCount("T_Room"), 1);
}

TEST_F(DoorlockHandlerTest, NativeStoreEntersAnUnknownRoomForACopyBeforeTheDeviceEvenWhenItFails)
{
    Services.SysOptions.UseNativeDoorlockDb = true;
    Device.Succeeds = false;
    Handle(IssueRequest("1"));
    ASSERT_EQ(Device.IssueCalls.size(), 1u);
    // A copy needs a stamp from the store, so an unknown room gets one before the device is
    // called, and it stays there when the device fails.
    EXPECT_EQ(Services.RecordStore.GetLastCheckInTime("000101"), Device.IssueCalls[0].Stamp);
    EXPECT_EQ(Response(), DoorResponse("500", "发卡失败", "0"));
    EXPECT_EQ(Services.Entries().at(2), "新建房间000101");
}

TEST_F(DoorlockHandlerTest, NativeStoreKeepsNoStampForANewCardThatFailed)
{
    Services.SysOptions.UseNativeDoorlockDb = true;
    Device.Succeeds = false;
    Handle(IssueRequest("0"));
    // For a new card the stamp is stored only after success. Otherwise later copies would take the
    // stamp of a card that does not exist.
    EXPECT_EQ(RowCount("T_Room"), 0);
}

TEST_F(DoorlockHandlerTest, EveryIssueIsRecordedWithTheSameRoomCodeWhateverTheOutcome)
{
    const struct {
        bool Native;
        bool Succeeds;
        // The device may report a number although it fails. The record then holds that number, as
        // the last row expects.
        bool GivesNumberOnFailure;
        const char* CardNo;
    } cases[] = {{false, true, false, "4242"},
                 {true, true, false, "4242"},
                 {false, false, false, "0"},
                 {true, false, true, "4242"}};
    Services.SysOptions.SaveDoorlockRecord = true;
    Services.SysOptions.DelayMinutes = 30;
    Services.SysOptions.DelayMinutes2 = 60;
    for (const auto& c : cases) {
        // The fresh database makes the row count 1 in each round. The options are copied from the
        // fixture, and SysOption is pointed at the copy so that the native switch takes effect.
        TServices services;
        services.SysOptions = Services.SysOptions;
        services.SysOptions.UseNativeDoorlockDb = c.Native;
        SysOption = &services.SysOptions;
        Device.Succeeds = c.Succeeds;
        Device.GivesNumberOnFailure = c.GivesNumberOnFailure;
        // Device outlasts the round, so without this at(0) below would be the call of the first
        // round.
        Device.IssueCalls.clear();
        const double before = NowDateTime();
        Handle(IssueRequest("0"));
        const double after = NowDateTime();
        soci::session direct(soci::sqlite3, "db=\"" + services.Dir.File("Client.db") + "\"");
        std::string registerId, cardNo, roomNo, guestName;
        double stamp = 0, checkIn = 0, checkOut = 0, operatingTime = 0;
        // isCopy starts at 1 because the expected value is 0, so the check proves that the column
        // was read.
        int cardType = 0, isCopy = 1, rows = 0;
        // Counted separately because the next query fetches one row and would not reveal a second.
        direct << "select count(*) from T_IssueCardRecord", soci::into(rows);
        direct << "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime,"
                  " IsCopy, GuestName, OpratingTime from T_IssueCardRecord",
            soci::into(registerId), soci::into(cardNo), soci::into(roomNo), soci::into(cardType), soci::into(stamp),
            soci::into(checkIn), soci::into(checkOut), soci::into(isCopy), soci::into(guestName),
            soci::into(operatingTime);
        EXPECT_EQ(rows, 1);
        EXPECT_EQ(registerId, "R-77");
        EXPECT_EQ(cardNo, c.CardNo);
        EXPECT_EQ(roomNo, "000101");
        EXPECT_EQ(cardType, 1);
        // The record keeps the stamp the device got, which in native mode comes from the clock.
        // CheckInTime beside it is the request's delayed time in both modes.
        EXPECT_EQ(stamp, Device.IssueCalls.at(0).Stamp);
        EXPECT_EQ(DateTimeToText(checkIn), "2008-05-12 13:30:00");
        EXPECT_EQ(DateTimeToText(checkOut), "2008-05-14 13:00:00");
        EXPECT_EQ(isCopy, 0);
        EXPECT_EQ(guestName, "李四 & Co");
        // The operating time is the plain clock time, without a delay.
        EXPECT_GE(operatingTime, before);
        EXPECT_LE(operatingTime, after);
    }
}

TEST_F(DoorlockHandlerTest, AMissingDatabaseLosesOnlyTheRecordsAndTheCardIsStillIssued)
{
    // The record store points at a place where SQLite cannot open a database, so each access
    // fails.
    TDoorlockRecordManager unreachable(TDoorlockRecordManager::ConnectionFor("", Services.Dir.File("gone")));
    DoorlockRecordManager = &unreachable;
    Services.SysOptions.UseNativeDoorlockDb = true;
    Services.SysOptions.SaveDoorlockRecord = true;
    Services.SysOptions.DelayMinutes = 15;
    const double before = AddMinutes(NowDateTime(), -15);
    Handle(IssueRequest("1"));
    EXPECT_EQ(Response(), DoorResponse("200", "发卡成功", "4242"));
    ASSERT_EQ(Device.IssueCalls.size(), 1u);
    // With no stamp to be read for the copy, the handler falls back to the clock less the delay.
    EXPECT_GE(Device.IssueCalls[0].Stamp, before);
    const Entries entries = Services.Entries();
    // The usual five entries and three errors.
    ASSERT_EQ(entries.size(), 8u);  // lookup, room entry and record each log the database's message
    for (const size_t i : {2, 3, 4})
        EXPECT_NE(entries[i].find("unable to open database file"), std::string::npos) << entries[i];
    EXPECT_EQ(entries[5], "房间(01)发卡成功");
}

TEST_F(DoorlockHandlerTest, APeerThatHasGoneIsLoggedAndTheRequestEndsNormally)
{
    // Writing the reply now fails with an error, which must not leave the handler.
    Peer.Gone = true;
    Handle("<R type=\"ReadCard\"/>");
    const Entries entries = Services.Entries();
    // The usual five entries and the write error, which comes right after the outcome.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[2], "读卡成功，卡号为：4242");
    EXPECT_NE(entries[3].find("Broken pipe"), std::string::npos) << entries[3];
    EXPECT_EQ(entries[5], "完成一次操作");
}

}  // namespace

namespace {

using testsupport::TServedKind;
using testsupport::TWireClient;

// Runs the handler behind a real connection and reuses the fixture's device, services and flag,
// which the server shares because it runs in the same process.
class DoorlockWireTest : public DoorlockHandlerTest {
protected:
    // As a member of the derived class it is built after the fixture's members and destroyed
    // before them, so it does not outlive the device and services it uses.
    TServedKind Server{ikDoorlock};
};

TEST_F(DoorlockWireTest, KeepConnectionIsSetKeptAndClearedAcrossRequestsOnOneConnection)
{
    TWireClient client(Server.Port());
    client.SendRequest(IssueRequest("0", "1"));
    EXPECT_EQ(client.Receive(), DoorResponse("200", "发卡成功", "4242"));
    // The flag can be read here because the reply has already arrived.
    EXPECT_TRUE(KeepConnection);
    client.SendRequest("<R type=\"ReadCard\"/>");
    EXPECT_EQ(client.Receive(), DoorResponse("200", "读卡成功", "4242"));
    client.SendRequest(IssueRequest("1"));  // no child 11: the flag stays set
    EXPECT_EQ(client.Receive(), DoorResponse("200", "发卡成功", "4242"));
    // A NUL byte separates requests, so one send carries two and each gets its own reply in order.
    // The std::string is needed because adding a char to a literal would move a pointer instead of
    // appending.
    client.SendRequest(std::string("<R type=\"EraseCard\"/>") + '\0' + "<R type=\"ReadCard\"/>");  // back to back
    EXPECT_EQ(client.Receive(), DoorResponse("200", "注销卡成功 ", "0"));
    EXPECT_EQ(client.Receive(), DoorResponse("200", "读卡成功", "4242"));
    client.SendRequest(IssueRequest("0", "false"));
    EXPECT_EQ(client.Receive(), DoorResponse("200", "发卡成功", "4242"));
    EXPECT_FALSE(KeepConnection);
    EXPECT_EQ(client.Receive(), std::nullopt);  // closed after the request that cleared the flag
}

TEST_F(DoorlockWireTest, ConnectionClosesAfterOneRequestWhileTheFlagIsClear)
{
    TWireClient client(Server.Port());
    // The second request is already on its way when the first is answered, yet it gets no reply.
    client.SendRequest(std::string("<R type=\"ReadCard\"/>") + '\0' + "<R type=\"ReadCard\"/>");
    EXPECT_EQ(client.Receive(), DoorResponse("200", "读卡成功", "4242"));
    EXPECT_EQ(client.Receive(), std::nullopt);
}

TEST_F(DoorlockWireTest, ABadRequestClosesItsConnectionWithoutAnswerAndTheServerServesOn)
{
    // With the flag set a connection would stay open, so the close below comes from the bad
    // request alone.
    KeepConnection = true;
    {
        TWireClient client(Server.Port());
        // One child where the handler needs eleven, so it throws.
        client.SendRequest("<R type=\"IssueCard\"><a/></R>");
        EXPECT_EQ(client.Receive(), std::nullopt);
    }
    EXPECT_TRUE(KeepConnection);
    // A new connection shows that the failure ended only the connection it happened on.
    TWireClient next(Server.Port());
    next.SendRequest("<R type=\"ReadCard\"/>");
    EXPECT_EQ(next.Receive(), DoorResponse("200", "读卡成功", "4242"));
}

}  // namespace
