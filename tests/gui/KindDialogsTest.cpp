// The window of each kind: its title, start line and option command; the port buttons every test dialog
// shares; the test command of the door-lock, member and police kinds: the door-lock and member test
// dialogs against fake devices, the police guest box, and nothing at all while the kind has no device.
#include "doorlock/DoorlockKindUnit.h"
#include "hand/HandKindUnit.h"
#include "member/MemberKindUnit.h"
#include "police/PoliceKindUnit.h"
#include "tests/gui/GuiTestSupport.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "admin/AboutFormUnit.h"
#include "doorlock/DateTimeUnit.h"
#include "doorlock/DoorlockTestFormUnit.h"
#include "hand/HandTestFormUnit.h"
#include "host/MainFormUnit.h"
#include "member/MemberTestFormUnit.h"
#include "police/PoliceMessageHandlerUnit.h"
#include "tests/support/FakeDevices.h"

namespace {

using TIcon = TMessageBox::TIcon;

// Date-times are counted in days, so a second is 1/86400 of one.
constexpr double OneSecond = 1.0 / 86400;

// A date-time cut to whole seconds, as the dialog's texts show it.
double WholeSeconds(double dateTime)
{
    // The 1e-6 is a millionth of a second. It keeps a value such as 34199.9999999, meant as 34200
    // but stored slightly low, from being cut to the second before.
    return std::floor(dateTime * 86400 + 1e-6) / 86400;
}

// The device globals point at fakes that are members of the fixture, so the fakes still exist when
// TearDown destroys the application. A test that puts a local device in their place must keep it
// alive for as long as a window or dialog uses it.
class KindDialogsTest : public guitest::TGuiTest {
protected:
    void SetUp() override
    {
        TGuiTest::SetUp();
        // Zero lets the system pick a free port, so the windows can listen without clashing with
        // another program.
        SysOption->DoorlockPortNo = 0;
        SysOption->PolicePortNo = 0;
        SysOption->MemberPortNo = 0;
        Doorlock = &FakeDoorlock;
        Member = &FakeMember;
        Police = &FakePolice;
    }

    // Runs the main window's test command for the kind; expected dialogs must be queued first.
    void RunTestCommand(int32_t kind)
    {
        // The kind has to be set before the window is built, since the window takes its title and
        // start line from it. The window lives for this one command; whatever the command shows
        // has been answered by the time trigger() returns.
        InterfaceKind = kind;
        TMainForm form;
        form.findChild<QAction*>("TestAction")->trigger();
    }

    // Counts the records that the door-lock test dialog leaves, recognised by its fixed room,
    // guest name and empty register id. It reads the database file over a connection of its own,
    // so it sees what was really stored and not what the record manager remembers.
    int IssueRecordCount()
    {
        // The quotes keep a directory name with blanks in one piece.
        soci::session direct(soci::sqlite3, "db=\"" + Dir.File("Client.db") + "\"");
        int count = 0;
        // SOCI runs the statement at the end of this full expression, after the comma has bound
        // the target; count is filled from the next line on.
        direct << "select count(*) from T_IssueCardRecord where RoomNo='000101' and GuestName='Test'"
                  " and RegisterId='' and CardType=1",
            soci::into(count);
        return count;
    }

    testsupport::TFakeDoorlock FakeDoorlock;
    testsupport::TFakeMember FakeMember;
    testsupport::TFakePolice FakePolice;
};

TEST_F(KindDialogsTest, TheWindowOfEachKindCarriesItsTitleEverywhereAndListensWithItsStartLine)
{
    const struct {
        int32_t Kind;
        const char* Title;
        const char* StartLine;
    } cases[] = {
        {ikDoorlock, "星桥云门锁接口", "门锁接口监听服务器已经启动..."},
        {ikPolice, "星桥云公安接口", "公安接口监听服务器已经启动..."},
        {ikMember, "星桥云会员卡接口", "会员卡接口监听服务器已经启动..."},
        {ikHand, "星桥云手牌接口", "手牌接口监听服务器已经启动..."},
    };
    // Each pass builds a new window and destroys it before the next kind is set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        InterfaceKind = c.Kind;
        TMainForm form;
        EXPECT_EQ(form.windowTitle(), c.Title);
        EXPECT_EQ(ApplicationTitle(), c.Title);
        // Compares the whole memo, so any line beside the start line would fail the test.
        EXPECT_EQ(form.InfoMemo->toPlainText(), c.StartLine);
        // The configured port is 0, so a non-zero value here is the one the system gave to a
        // listening socket.
        EXPECT_NE(form.ListeningPort(), 0);
        // Capturing c by reference is sound because the driver runs within the trigger below, in
        // the same pass of the loop.
        ExpectDialog<TAboutForm>("AboutForm", [&c](TAboutForm& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QString("关于 ") + c.Title);
            EXPECT_EQ(dialog.lblAppTitle->text(), c.Title);
        });
        form.findChild<QAction*>("AboutAction")->trigger();
    }
}

// A fake device that counts the option dialogs asked of it.
template <typename TFake>
struct TOptionCounting : TFake {
    void ShowOptionDialog() override { ++OptionDialogs; }
    int OptionDialogs = 0;
};

TEST_F(KindDialogsTest, TheOptionCommandReachesTheOptionDialogOfTheKindsOwnDeviceOnly)
{
    // These replace the fixture's fakes for three kinds; the hand kind keeps FakeHand, which
    // counts its option dialogs itself.
    TOptionCounting<testsupport::TFakeDoorlock> doorlock;
    TOptionCounting<testsupport::TFakePolice> police;
    TOptionCounting<testsupport::TFakeMember> member;
    Doorlock = &doorlock;
    Police = &police;
    Member = &member;
    for (int32_t kind : {ikDoorlock, ikPolice, ikMember, ikHand}) {
        SCOPED_TRACE(kind);
        InterfaceKind = kind;
        TMainForm form;
        // One prompt is queued for each kind. If a kind opened its options without asking, the
        // driver would be left over and TearDown would report it.
        ExpectPasswordPrompt(guitest::AdminPassword);
        form.findChild<QAction*>("OptionAction")->trigger();
    }
    // The counts are read after all four commands, so a command that went to the wrong device
    // shows up as a 2 in one place and a 0 in another.
    EXPECT_EQ(doorlock.OptionDialogs, 1);
    EXPECT_EQ(police.OptionDialogs, 1);
    EXPECT_EQ(member.OptionDialogs, 1);
    EXPECT_EQ(FakeHand->OptionDialogs(), 1u);
}

// A device that records the port operations asked of it, and throws from Beep when told to.
template <typename TDevice>
struct TPortRecording : TDevice {
    bool OpenPort() override { return Record("OpenPort"); }
    void Beep() override
    {
        // Thrown before the call is recorded, so a failed beep leaves no entry in Calls.
        if (!BeepError.empty())
            throw std::runtime_error(BeepError);
        Record("Beep");
    }
    bool ClosePort() override { return Record("ClosePort"); }
    bool Record(const char* operation)
    {
        Calls.push_back(operation);
        return true;
    }
    std::vector<std::string> Calls;
    // While empty, Beep succeeds and is recorded; any text makes it throw with that message.
    std::string BeepError;
};

// Clicks the three port buttons of a test dialog, left to right.
template <typename TForm>
void ClickPortButtons()
{
    // The dialog is built directly, without the main window, and is never shown; click() works all
    // the same. The device global must be set, or set to null, before this call.
    TForm form;
    form.OpenPortBtn->click();
    form.beepBtn->click();
    form.ClosePortBtn->click();
}

// The three devices are in place together, so a dialog that drives another kind's device is
// noticed. After each dialog its own device has the three calls in order and the next one is still
// untouched.
TEST_F(KindDialogsTest, PortButtonsOfEachTestDialogDriveTheirOwnKindsDeviceAndNothingWithoutOne)
{
    TPortRecording<TBaseHand> hand;
    TPortRecording<testsupport::TFakeDoorlock> doorlock;
    TPortRecording<testsupport::TFakeMember> member;
    Hand = &hand;
    Doorlock = &doorlock;
    Member = &member;
    const std::vector<std::string> allThree{"OpenPort", "Beep", "ClosePort"};
    ClickPortButtons<THandTestForm>();
    EXPECT_EQ(hand.Calls, allThree);
    EXPECT_TRUE(doorlock.Calls.empty());
    ClickPortButtons<TDoorlockTestForm>();
    EXPECT_EQ(doorlock.Calls, allThree);
    EXPECT_TRUE(member.Calls.empty());
    ClickPortButtons<TMemberTestForm>();
    EXPECT_EQ(member.Calls, allThree);
    // Checked again at the end: neither of the later dialogs added a call to the hand device.
    EXPECT_EQ(hand.Calls, allThree);

    // Without a device each of the nine clicks must pass quietly, with no crash and no message
    // box.
    Hand = nullptr;
    Doorlock = nullptr;
    Member = nullptr;
    ClickPortButtons<THandTestForm>();
    ClickPortButtons<TDoorlockTestForm>();
    ClickPortButtons<TMemberTestForm>();
    EXPECT_TRUE(Script.ShownBoxes.empty());
    // Puts back the hand that the application owns, so the rest of the fixture finds it in place.
    Hand = FakeHand;
}

TEST_F(KindDialogsTest, AnErrorFromAPortButtonReachesTheErrorBox)
{
    TPortRecording<TBaseHand> hand;
    hand.BeepError = "reader unplugged";
    Hand = &hand;
    ClickPortButtons<THandTestForm>();
    Hand = FakeHand;
    // The close still arrives after the failed beep, so the error is dealt with inside the beep's
    // own click and does not stop the buttons after it. The beep is absent because it threw before
    // being recorded.
    EXPECT_EQ(hand.Calls, (std::vector<std::string>{"OpenPort", "ClosePort"}));
    ASSERT_EQ(Script.ShownBoxes.size(), 1u);
    EXPECT_EQ(Script.ShownBoxes[0].Text, "reader unplugged");
    EXPECT_EQ(Script.ShownBoxes[0].Icon, TIcon::Error);
}

TEST_F(KindDialogsTest, DoorlockDialogOpensWithTheStayFromNowAndTheFirstRoom)
{
    // The clock is read before the dialog is built and again inside the driver, so the dialog's
    // own reading must lie between the two.
    const double before = NowDateTime();
    ExpectDialog<TDoorlockTestForm>("DoorlockTestForm", [before](TDoorlockTestForm& dialog) {
        const double after = NowDateTime();
        EXPECT_EQ(dialog.windowTitle(), "测试");
        EXPECT_EQ(dialog.size(), QSize(599, 394));
        // Building 00, floor 01 and room 01 join to 000101, the room that the write tests and
        // IssueRecordCount look for.
        EXPECT_EQ(dialog.RoomBuildingCodeTxt->text(), "00");
        EXPECT_EQ(dialog.RoomFloorCodeTxt->text(), "01");
        EXPECT_EQ(dialog.RoomNoTxt->text(), "01");
        EXPECT_EQ(dialog.CardNoTxt->text(), "");
        EXPECT_FALSE(dialog.IsCopyCheckBox->isChecked());
        EXPECT_EQ(dialog.IsCopyCheckBox->text(), "复制");
        EXPECT_EQ(dialog.WriteCardBtn->geometry(), QRect(424, 248, 75, 25));
        EXPECT_EQ(dialog.CheckInDateTimeTxt->geometry(), QRect(160, 200, 121, 21));
        const QString checkInText = dialog.CheckInDateTimeTxt->text();
        EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(checkInText).hasMatch())
            << checkInText.toStdString();
        const double checkIn = DateTimeFromText(checkInText.toStdString());
        const double checkOut = DateTimeFromText(dialog.CheckOutDateTimeTxt->text().toStdString());
        // Both from one reading of the clock: an hour back and two days ahead, seconds kept.
        EXPECT_NEAR(checkOut - checkIn, 2 + 1.0 / 24, OneSecond / 1000);
        // The dialog's text drops fractions of a second, so the lower limit is cut the same way.
        // With a first reading of 10:00:00.7 the text may say 09:00:00; an uncut limit of
        // 09:00:00.7 would reject it. The upper limit needs no cut, because dropping a fraction
        // can only make the value smaller.
        EXPECT_GE(checkIn, WholeSeconds(AddMinutes(before, -60)) - OneSecond / 1000);
        EXPECT_LE(checkIn, AddMinutes(after, -60));
    });
    RunTestCommand(ikDoorlock);
}

TEST_F(KindDialogsTest, DoorlockWriteIssuesTheTypedStayForRoom000101AndRecordsItAsTest)
{
    // A delay other than zero gives the exact comparison of the check-out time below something to
    // catch.
    SysOption->DelayMinutes = 30;  // applies to PMS requests only
    SysOption->SaveDoorlockRecord = true;
    ExpectDialog<TDoorlockTestForm>("DoorlockTestForm", [](TDoorlockTestForm& dialog) {
        dialog.CheckInDateTimeTxt->setText("2008-05-12 09:30:00");
        dialog.CheckOutDateTimeTxt->setText("2008-05-14 10:30:00");
        dialog.WriteCardBtn->click();
        // Writing does not fill in the card number; that is left to the read button.
        EXPECT_EQ(dialog.CardNoTxt->text(), "");
    });
    RunTestCommand(ikDoorlock);

    ASSERT_EQ(FakeDoorlock.IssueCalls.size(), 1u);
    const auto& call = FakeDoorlock.IssueCalls[0];
    const double checkIn = DateTimeFromText("2008-05-12 09:30:00");
    const double checkOut = DateTimeFromText("2008-05-14 10:30:00");
    EXPECT_EQ(call.RegisterId, "");
    EXPECT_EQ(call.BuildingCode + call.FloorCode + call.RoomNo, "000101");
    EXPECT_EQ(call.GuestName, "Test");
    // Without the native store both stamps are simply the typed check-in time, and both end times
    // the typed check-out.
    EXPECT_EQ(call.Stamp, checkIn);
    EXPECT_EQ(call.Stamp2, checkIn);
    EXPECT_EQ(call.EndTime, checkOut);
    EXPECT_EQ(call.EndTime2, checkOut);
    EXPECT_FALSE(call.IsCopy);
    EXPECT_EQ(IssueRecordCount(), 1);
    EXPECT_TRUE(Script.ShownBoxes.empty());
}

// Two writes go through one dialog: first a new card that succeeds, then a copy while the device
// fails. The fake is switched between the clicks, inside the driver, because the dialog is open
// for just that long.
TEST_F(KindDialogsTest, DoorlockWriteWithTheNativeStoreStampsTheRoomAndRecordsAFailedCardToo)
{
    SysOption->UseNativeDoorlockDb = true;
    SysOption->SaveDoorlockRecord = true;
    ExpectDialog<TDoorlockTestForm>("DoorlockTestForm", [this](TDoorlockTestForm& dialog) {
        dialog.WriteCardBtn->click();
        FakeDoorlock.Succeeds = false;
        dialog.IsCopyCheckBox->setChecked(true);
        dialog.WriteCardBtn->click();
    });
    RunTestCommand(ikDoorlock);

    ASSERT_EQ(FakeDoorlock.IssueCalls.size(), 2u);
    // The first card's stamp is stored as the room's last check-in time, and the copy must carry
    // the same stamp as the card it duplicates.
    EXPECT_EQ(DoorlockRecordManager->GetLastCheckInTime("000101"), FakeDoorlock.IssueCalls[0].Stamp);
    EXPECT_EQ(FakeDoorlock.IssueCalls[1].Stamp, FakeDoorlock.IssueCalls[0].Stamp);  // the copy keeps it
    EXPECT_TRUE(FakeDoorlock.IssueCalls[1].IsCopy);
    // Both writes are counted, so a record is made whether or not the device succeeded.
    EXPECT_EQ(IssueRecordCount(), 2);
}

TEST_F(KindDialogsTest, DoorlockBadCheckOutShowsTheErrorBoxAndIssuesNothing)
{
    // Both kinds of storing are switched on, so that the empty results at the end mean something:
    // with them off, nothing would be stored even by a valid write.
    SysOption->UseNativeDoorlockDb = true;
    SysOption->SaveDoorlockRecord = true;
    ExpectDialog<TDoorlockTestForm>("DoorlockTestForm", [](TDoorlockTestForm& dialog) {
        // Month 13 and day 40 cannot be converted to a date. The text must stay in the field
        // afterwards, so the user can correct it.
        dialog.CheckOutDateTimeTxt->setText("2008-13-40 10:00:00");
        dialog.WriteCardBtn->click();
        EXPECT_EQ(dialog.CheckOutDateTimeTxt->text(), "2008-13-40 10:00:00");
    });
    RunTestCommand(ikDoorlock);

    ASSERT_EQ(Script.ShownBoxes.size(), 1u);
    EXPECT_EQ(Script.ShownBoxes[0].Caption, "星桥云门锁接口");
    EXPECT_EQ(Script.ShownBoxes[0].Icon, TIcon::Error);
    EXPECT_TRUE(Script.ShownBoxes[0].Text.contains("2008-13-40 10:00:00")) << Script.ShownBoxes[0].Text.toStdString();
    EXPECT_TRUE(FakeDoorlock.IssueCalls.empty());
    // A room without a stamp reads as 0. The bad date therefore has to stop the write before the
    // room is stamped, the card issued or the record made.
    EXPECT_EQ(DoorlockRecordManager->GetLastCheckInTime("000101"), 0);
    EXPECT_EQ(IssueRecordCount(), 0);
}

TEST_F(KindDialogsTest, DoorlockReadShowsTheDevicesNumberOrZero)
{
    ExpectDialog<TDoorlockTestForm>("DoorlockTestForm", [this](TDoorlockTestForm& dialog) {
        dialog.ReadCardBtn->click();
        EXPECT_EQ(dialog.CardNoTxt->text(), "4242");
        // From here on the device fails. A failed read replaces the earlier 4242 with 0 and shows
        // no box, and the erase that follows leaves the field alone.
        FakeDoorlock.Succeeds = false;
        dialog.ReadCardBtn->click();
        EXPECT_EQ(dialog.CardNoTxt->text(), "0");
        dialog.EraseCardBtn->click();
        EXPECT_EQ(dialog.CardNoTxt->text(), "0");
    });
    RunTestCommand(ikDoorlock);
    EXPECT_TRUE(Script.ShownBoxes.empty());
}

// The text in the box decides the channel, not the selected item: the exact hotel text gives -1
// and anything else 11. A single trailing blank is enough for 11, so the text is compared without
// trimming.
TEST_F(KindDialogsTest, MemberChannelIsTheHotelOneOnlyForItsExactText)
{
    const struct {
        const char* Name;
        std::function<void(QComboBox&)> Choose;
        int32_t Channel;
    } cases[] = {
        {"as opened", [](QComboBox&) {}, -1},
        {"second item", [](QComboBox& box) { box.setCurrentIndex(1); }, 11},
        {"first item again",
         [](QComboBox& box) {
             // Goes by way of the second item, so that choosing the first is a real change of
             // selection.
             box.setCurrentIndex(1);
             box.setCurrentIndex(0);
         },
         -1},
        {"typed other text", [](QComboBox& box) { box.setEditText("会员卡"); }, 11},
        {"typed hotel text with a blank", [](QComboBox& box) { box.setEditText("酒店会员卡 "); }, 11},
        {"typed hotel text", [](QComboBox& box) { box.setEditText("酒店会员卡"); }, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The fake is shared by all the cases; clearing its lists lets each case expect exactly
        // one read and one write.
        FakeMember.ReadCalls.clear();
        FakeMember.WriteCalls.clear();
        ExpectDialog<TMemberTestForm>("MemberTestForm", [&c](TMemberTestForm& dialog) {
            EXPECT_EQ(dialog.ChannelCmb->currentText(), "酒店会员卡");
            c.Choose(*dialog.ChannelCmb);
            dialog.ReadCardBtn->click();
            dialog.WriteCardBtn->click();
        });
        RunTestCommand(ikMember);
        ASSERT_EQ(FakeMember.ReadCalls.size(), 1u);
        ASSERT_EQ(FakeMember.WriteCalls.size(), 1u);
        EXPECT_EQ(FakeMember.ReadCalls[0].Channel, c.Channel);
        // The flag stays false for either channel.
        EXPECT_FALSE(FakeMember.ReadCalls[0].Flag);
        EXPECT_EQ(FakeMember.WriteCalls[0].Channel, c.Channel);
    }
}

TEST_F(KindDialogsTest, MemberWriteSendsOnlyTheTypedCardNumberAndReadShowsWhatTheDeviceFilled)
{
    FakeMember.Succeeds = false;  // the fake fills the card's texts all the same
    ExpectDialog<TMemberTestForm>("MemberTestForm", [](TMemberTestForm& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "测试");
        EXPECT_EQ(dialog.size(), QSize(441, 311));
        // Written while the fields are still empty, to show that an empty card number is sent on
        // as it is.
        dialog.WriteCardBtn->click();
        dialog.CardNoEdit->setText("80001234");
        // Typed so that it could be noticed: the password must not turn up in any text sent to the
        // device.
        dialog.PasswordEdit->setText("secret");
        dialog.WriteCardBtn->click();
        dialog.ReadCardBtn->click();
        // The fake reports failure here, yet its texts appear, so the dialog shows what the device
        // filled in without regard to the result.
        EXPECT_EQ(dialog.CardNoEdit->text(), "M0001");
        EXPECT_EQ(dialog.PasswordEdit->text(), "pw&1");
    });
    RunTestCommand(ikMember);

    ASSERT_EQ(FakeMember.WriteCalls.size(), 2u);
    // Pairs each write with the card number expected of it, in click order. The list takes its
    // element type from the first entry, so std::pair has to stay spelled out there.
    for (const auto& [call, cardNo] :
         {std::pair{FakeMember.WriteCalls[0], ""}, {FakeMember.WriteCalls[1], "80001234"}}) {
        EXPECT_EQ(call.CardNo, cardNo);
        // The joined text is empty only if all three parts are.
        EXPECT_EQ(call.Text2 + call.Text3 + call.Text4, "");
        EXPECT_EQ(call.Channel, -1);
    }
    EXPECT_TRUE(Script.ShownBoxes.empty());
}

TEST_F(KindDialogsTest, PoliceTestShowsTheGuestTextAloneInAPlainBox)
{
    auto guest = std::make_shared<TGuestInfo>();
    guest->RoomNo = "0101";
    guest->Name = "张三";
    guest->GenderID = "1";
    // The ampersand is a special character in XML and in Qt's button and label texts, so it would
    // show up any change made to the text on its way to the box.
    guest->Address = "A & B";
    FakePolice.Guest = guest;
    RunTestCommand(ikPolice);

    ASSERT_EQ(Script.ShownBoxes.size(), 1u);
    const TMessageBox::TShownBox& box = Script.ShownBoxes[0];
    // Equality with the serialiser's own result shows that the command adds nothing around the
    // guest text; the checks after it pin parts of that result itself.
    EXPECT_EQ(box.Text, QString::fromStdString(GetGuestXml(*guest)));
    EXPECT_TRUE(box.Text.startsWith("<Guest><RoomNo>0101</RoomNo>")) << box.Text.toStdString();
    EXPECT_TRUE(box.Text.endsWith("</Guest>"));
    // The salutation is derived from the gender: GenderID "1" comes out as SalutationID 2.
    EXPECT_TRUE(box.Text.contains("<SalutationID>2</SalutationID>"));
    EXPECT_EQ(box.Caption, "星桥云公安接口");
    EXPECT_EQ(box.Icon, TIcon::Information);
}

TEST_F(KindDialogsTest, PoliceTestWithABadGenderShowsTheErrorBoxAndWithoutGuestSaysSo)
{
    auto guest = std::make_shared<TGuestInfo>();
    // A gender that cannot be converted makes the command fail with an error box that names the
    // value.
    guest->GenderID = "male";
    FakePolice.Guest = guest;
    RunTestCommand(ikPolice);
    FakePolice.Guest = nullptr;
    RunTestCommand(ikPolice);

    // Boxes collect over both runs, so the first belongs to the bad gender and the second to the
    // missing guest.
    ASSERT_EQ(Script.ShownBoxes.size(), 2u);
    EXPECT_EQ(Script.ShownBoxes[0].Icon, TIcon::Error);
    EXPECT_TRUE(Script.ShownBoxes[0].Text.contains("male")) << Script.ShownBoxes[0].Text.toStdString();
    EXPECT_EQ(Script.ShownBoxes[1], Box("当前没有住客信息", "星桥云公安接口", TIcon::Information));
}

TEST_F(KindDialogsTest, TheTestCommandDoesNothingWhileTheKindHasNoDevice)
{
    Doorlock = nullptr;
    Member = nullptr;
    Police = nullptr;
    // The hand kind is left out because the fixture has attached a hand device. No driver is
    // queued, so any dialog that opened would be listed as unexpected.
    for (int32_t kind : {ikDoorlock, ikPolice, ikMember}) {
        SCOPED_TRACE(kind);
        RunTestCommand(kind);
    }
    EXPECT_TRUE(Script.ShownBoxes.empty());
    EXPECT_EQ(Script.UnexpectedDialogs, std::vector<QString>{});
}

}  // namespace
