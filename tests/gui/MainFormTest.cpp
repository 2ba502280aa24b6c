// The main window: server lifetime, closing behind the administrator password, the commands and
// the error box, driven through the actions' object names with every modal interaction scripted.
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/WireClient.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <future>
#include <memory>

#include "admin/AboutFormUnit.h"
#include "admin/ChangePasswordFormUnit.h"
#include "hand/HandTestFormUnit.h"
#include "host/MainFormUnit.h"
#include "host/WarningListFormUnit.h"

namespace {

using namespace std::string_literals;
using guitest::AdminPassword;
using TIcon = TMessageBox::TIcon;

// The s suffix makes each text a std::string, so the added '\0' becomes a real last byte. Both the
// request and the answer end in this one NUL byte, which the exact comparison of an exchange
// includes.
const std::string ReadHandRequest = "<Request type=\"ReadHand\"/>"s + '\0';
const std::string ReadHandResponse = "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                                     "<ResultMessage>读手牌卡成功</ResultMessage><HandNo>0A1B2C3D</HandNo>"
                                     "</DoorResponse>"s +
                                     '\0';
constexpr const char* StartLine = "手牌接口监听服务器已经启动...";
constexpr const char* StopLine = "接口监听服务器已经停止。";

class MainFormTest : public guitest::TGuiTest {
protected:
    // Gives null for an unknown name, and the callers use the pointer unchecked, so a renamed
    // action crashes its test instead of failing it. Menu items are found here too, as they are
    // QActions themselves.
    QAction* Action(TMainForm& form, const char* name) { return form.findChild<QAction*>(name); }
    // An empty pane yields one empty string rather than an empty list, because split keeps empty
    // parts.
    QStringList MemoLines(TMainForm& form) { return form.InfoMemo->toPlainText().split('\n'); }
};

TEST_F(MainFormTest, OpensWithTheHandTitleAndOnlyTheStartLineAndServesRequests)
{
    TMainForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "星桥云手牌接口");
    EXPECT_EQ(ApplicationTitle(), "星桥云手牌接口");
    EXPECT_EQ(MemoLines(form), QStringList{StartLine});
    // Port 0 would mean that no server runs, so the test ends here rather than trying to exchange
    // with it.
    ASSERT_NE(form.ListeningPort(), 0);
    EXPECT_EQ(testsupport::Exchange(form.ListeningPort(), ReadHandRequest), ReadHandResponse);
    // The pane is compared again after the exchange: a served request must not add a line to it.
    EXPECT_EQ(MemoLines(form), QStringList{StartLine});
    EXPECT_TRUE(Script.ShownBoxes.empty());
}

TEST_F(MainFormTest, EveryStartUpWarningIsReachableFromTheStatusBarSummary)
{
    using TKind = TStartupWarning::TKind;
    // The two kinds are summed up differently: the two Option entries become "2 configuration
    // warnings", while the Reader entry becomes "reader unavailable" without its text. The full
    // texts are left to the list dialog.
    const std::vector<TStartupWarning> warnings = {
        {TKind::Option, "Option.ini [HandOption] CurrentCardNo=12x (line 5) is not an integer, so 1 is used"},
        {TKind::Option, "Option.ini [SysOption] HandPortNo=abc (line 2) is not an integer, so 8886 is used"},
        {TKind::Reader, "no KX720 reader (USB 0483:5750) found: is it plugged in?"},
    };
    const QString allLines =
        QString::fromStdString(warnings[0].Text + '\n' + warnings[1].Text + '\n' + warnings[2].Text);
    TMainForm form;
    form.show();
    form.ShowWarnings(warnings);
    ASSERT_TRUE(form.WarningsButton->isVisible());
    EXPECT_EQ(form.WarningsButton->text(), "2 configuration warnings, reader unavailable");
    // The size hint is the width the whole text needs, so a longer summary wording fails here once
    // it outgrows the bar.
    EXPECT_LE(form.WarningsButton->sizeHint().width(), form.StatusBar->width()) << "the summary is cut off";

    QString listed;
    // Registered before the click that opens the dialog. The handler copies the text out because
    // the dialog cannot be relied on after the click. If it never opened, listed would stay empty
    // and the comparison below would fail.
    ExpectDialog<TWarningListForm>("WarningListForm", [&](TWarningListForm& dialog) {
        listed = dialog.WarningMemo->toPlainText();
        EXPECT_TRUE(dialog.WarningMemo->isReadOnly());
        dialog.CopyButton->click();
        dialog.reject();
    });
    QTest::mouseClick(form.WarningsButton, Qt::LeftButton);
    EXPECT_EQ(listed, allLines);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), allLines);
    EXPECT_TRUE(Script.ShownBoxes.empty());

    // An empty list has to take back the earlier summary, not just leave it standing.
    form.ShowWarnings({});
    EXPECT_FALSE(form.WarningsButton->isVisible());
}

// A warning that quotes a file or a server shows its control characters as escapes and cannot make a line
// that passes for a warning of its own.
TEST_F(MainFormTest, WarningListShowsControlCharactersEscaped)
{
    TWarningListForm dialog(
        {QString::fromStdString("admits no peer: \x1B]0;x\x07 \xE2\x80\xA8y\r\nforged"), QStringLiteral("second")});
    EXPECT_EQ(dialog.WarningMemo->toPlainText().toStdString(),
              "admits no peer: \\x1B]0;x\\x07 \\u2028y\\x0D\n\tforged\nsecond");
}

TEST_F(MainFormTest, ARefusedCloseLeavesTheWindowOpenAndTheServerAnswering)
{
    // The cancelled case types the correct password, so only the cancelling can be the cause of
    // the refusal. It expects no box, whereas a wrong password expects exactly one.
    const struct {
        const char* Name;
        std::string Typed;
        bool Confirm;
        std::vector<TMessageBox::TShownBox> Boxes;
    } cases[] = {
        {"wrong password", "front desk 7", true, {Box("密码错误 ！", "提示", TIcon::Error)}},
        {"cancelled prompt", AdminPassword, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // All cases share the fixture's script. Without the reset, the box of the first case would
        // still be listed when the second expects none.
        Script.ShownBoxes.clear();
        TMainForm form;
        form.show();
        QSignalSpy closed(&form, &TMainForm::Closed);
        ExpectPasswordPrompt(c.Typed, c.Confirm);
        EXPECT_FALSE(form.close());
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(closed.count(), 0);
        EXPECT_EQ(Script.ShownBoxes, c.Boxes);
        // A real exchange shows that the refused close has not already stopped the server on its
        // way to the prompt.
        EXPECT_EQ(testsupport::Exchange(form.ListeningPort(), ReadHandRequest), ReadHandResponse);
    }
}

TEST_F(MainFormTest, ExitActionAsksThePasswordLikeTheCloseButton)
{
    TMainForm form;
    form.show();
    QSignalSpy closed(&form, &TMainForm::Closed);
    ExpectPasswordPrompt("wrong");
    Action(form, "ExitAction")->trigger();
    EXPECT_TRUE(form.isVisible());
    // Blanks and tabs around the password are ignored, so this padded one is accepted. The menu
    // item is used this time, to cover the second way to the same command.
    ExpectPasswordPrompt(" " + AdminPassword + "\t");
    Action(form, "ExitMenuItem")->trigger();
    EXPECT_FALSE(form.isVisible());
    // Counts over both attempts: the refused one must not have emitted the signal.
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(MainFormTest, ClosingStopsTheServerFreesThePortAndEndsTheLogPaneWithTheStopLine)
{
    // Both values are read after the window is destroyed, so they live outside its block. The pane
    // cannot be asked for its text by then.
    QStringList lastLines;
    uint16_t port = 0;
    {
        TMainForm form;
        form.show();
        port = form.ListeningPort();
        // Copies the text on every change, so the last copy still holds the stop line once the
        // pane is gone. The lambda refers to lastLines, which must therefore outlive the form.
        QObject::connect(form.InfoMemo, &QPlainTextEdit::textChanged,
                         [&] { lastLines = form.InfoMemo->toPlainText().split('\n'); });
        ExpectPasswordPrompt(AdminPassword);
        EXPECT_TRUE(form.close());
    }
    EXPECT_EQ(lastLines, (QStringList{StartLine, StopLine}));
    EXPECT_TRUE(testsupport::PortIsFree(port));
    EXPECT_NE(Hand, nullptr) << "the window must not free the device";
}

TEST_F(MainFormTest, ClosingWhileAnIssueIsOnTheReaderStillAnswersIt)
{
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    // Reports that the operation has begun, then holds it until the release. A promise can be set
    // only once, so this test may run just one hand operation; a second would throw here.
    FakeHand->DuringOperation = [&] {
        entered.set_value();
        released.wait();
    };
    // The future of std::async waits in its destructor. Kept outside the block, these two cannot
    // hold up the window's destruction, which the releasing thread depends on.
    std::future<std::string> answer;
    std::future<void> releaser;
    std::unique_ptr<testsupport::TWireClient> idle;  // outlives the window, whose end stops the server
    {
        TMainForm form;
        form.show();
        const uint16_t port = form.ListeningPort();
        idle = std::make_unique<testsupport::TWireClient>(port);
        answer = std::async(std::launch::async,
                            [port] { return testsupport::Exchange(port, "<Request type=\"IssueHand\"/>"s + '\0'); });
        // Closing may start only when the issue is really on the device; otherwise the test could
        // pass without any operation in progress.
        entered.get_future().wait();
        // The stop closes the idle connection at once; only then does the reader give its answer.
        releaser = std::async(std::launch::async, [&] {
            idle->ReadToEnd();
            release.set_value();
        });
        ExpectPasswordPrompt(AdminPassword);
        EXPECT_TRUE(form.close());
    }
    releaser.get();
    EXPECT_EQ(answer.get(), "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                            "<ResultMessage>写手牌卡成功</ResultMessage><HandNo>0A1B2C3D</HandNo>"
                            "</DoorResponse>"s +
                                '\0');
}

TEST_F(MainFormTest, APortInUseShowsOneErrorBoxAndTheWindowOpensWithoutServer)
{
    testsupport::TPortBlocker blocker;
    // Has to be set before the window is built, since the server is started with this port number
    // when it opens.
    SysOption->HandPortNo = blocker.Port();
    TMainForm form;
    form.show();
    // Stops the test if the count is wrong, as the next lines index the first box.
    ASSERT_EQ(Script.ShownBoxes.size(), 1u);
    EXPECT_EQ(Script.ShownBoxes[0].Icon, TIcon::Error);
    EXPECT_EQ(Script.ShownBoxes[0].Caption, "星桥云手牌接口");
    EXPECT_TRUE(Script.ShownBoxes[0].Text.contains(QString::number(blocker.Port())))
        << Script.ShownBoxes[0].Text.toStdString();
    EXPECT_EQ(form.ListeningPort(), 0);
    EXPECT_EQ(MemoLines(form), QStringList{StartLine});
    // Even without a server the window closes only after the password.
    ExpectPasswordPrompt(AdminPassword);
    EXPECT_TRUE(form.close());
}

TEST_F(MainFormTest, TestActionShowsTheHandTestDialogWithoutAskingThePassword)
{
    TMainForm form;
    // No password prompt is scripted, and the window is never shown: triggering the action is
    // enough. One click on the read button must reach the device as exactly one card call.
    ExpectDialog<THandTestForm>("HandTestForm", [](THandTestForm& dialog) { dialog.ReadCardBtn->click(); });
    Action(form, "TestAction")->trigger();
    EXPECT_EQ(FakeHand->CardCalls(), 1u);
}

TEST_F(MainFormTest, GuardedCommandsDoNothingMoreWhenThePasswordIsRefused)
{
    for (const char* action : {"OptionAction", "ChangePasswordAction"}) {
        SCOPED_TRACE(action);
        TMainForm form;
        // Each command is refused in both ways, first by cancelling and then by a wrong password,
        // on the same window, so a first refusal must not unlock the second attempt.
        ExpectPasswordPrompt("", false);
        Action(form, action)->trigger();
        ExpectPasswordPrompt("wrong");
        Action(form, action)->trigger();
    }
    EXPECT_EQ(FakeHand->OptionDialogs(), 0u);
}

TEST_F(MainFormTest, OptionActionAsksThePasswordThenShowsTheDevicesOptionDialog)
{
    TMainForm form;
    ExpectPasswordPrompt(AdminPassword);
    Action(form, "OptionMenuItem")->trigger();
    EXPECT_EQ(FakeHand->OptionDialogs(), 1u);
}

TEST_F(MainFormTest, ChangePasswordActionAsksThePasswordThenShowsTheChangeDialog)
{
    TMainForm form;
    // The two interactions are scripted in the order they occur: the prompt comes first, and the
    // change dialog opens only after it is accepted.
    ExpectPasswordPrompt(AdminPassword);
    ExpectDialog<TChangePasswordForm>("ChangePasswordForm", [](TChangePasswordForm& dialog) {
        dialog.edtPswd->setText("new one");
        dialog.edtConfirmPswd->setText("new one");
        dialog.btnOK->click();
    });
    Action(form, "ChangePasswordAction")->trigger();
    // Asks the shared options instead of the dialog, which proves that the new password was really
    // taken over.
    EXPECT_TRUE(SysOption->CheckPassword("new one"));
}

TEST_F(MainFormTest, AnErrorRaisedByACommandReachesTheErrorBoxAndTheWindowStaysOpen)
{
    // Makes the fake device's option dialog fail with this text. The error box must show it
    // unchanged, under the application title.
    FakeHand->OptionDialogError = "Cannot write /x/Option.ini";
    TMainForm form;
    form.show();
    ExpectPasswordPrompt(AdminPassword);
    Action(form, "OptionAction")->trigger();
    EXPECT_EQ(Script.ShownBoxes, std::vector{Box("Cannot write /x/Option.ini", "星桥云手牌接口", TIcon::Error)});
    EXPECT_TRUE(form.isVisible());
}

TEST_F(MainFormTest, AboutActionShowsTheAboutBoxWithoutAskingThePassword)
{
    TMainForm form;
    ExpectDialog<TAboutForm>("AboutForm", [](TAboutForm& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "关于 星桥云手牌接口");
        dialog.btnOK->click();
    });
    // Clicks the toolbar button rather than triggering AboutAction, so the link between the two is
    // covered as well.
    form.HelpButton->click();
}

TEST_F(MainFormTest, EveryComponentCarriesItsNameAndTheCommandsTheirCaptions)
{
    TMainForm form;
    for (const char* name : {"StatusBar",
                             "MainMenu",
                             "FileMenu",
                             "ToolMenu",
                             "HelpMenu",
                             "InfoMemo",
                             "ToolBar",
                             "ActionList",
                             "AboutMenuItem",
                             "OptionMenuItem",
                             "N1",
                             "ExitMenuItem",
                             "ChangePasswordMenuItem",
                             "T1",
                             "OptionButton",
                             "ChangePasswordButton",
                             "ToolButton1",
                             "HelpButton",
                             "ToolButton2",
                             "ExitButton"})
        EXPECT_NE(form.findChild<QObject*>(name), nullptr) << name;
    const struct {
        const char* Action;
        const char* Caption;
        const char* MenuItem;
    } commands[] = {
        {"OptionAction", "选项(&O)...", "OptionMenuItem"},
        {"ChangePasswordAction", "更改管理员密码(&C)", "ChangePasswordMenuItem"},
        {"AboutAction", "关于(&A)...", "AboutMenuItem"},
        {"ExitAction", "退出(&X)", "ExitMenuItem"},
        {"TestAction", "测试(&T)", "T1"},
        {"RegisterAction", "手牌记录(&R)...", "RegisterMenuItem"},
    };
    // Action and menu item are compared with the same caption, so the two cannot drift apart.
    for (const auto& c : commands) {
        EXPECT_EQ(Action(form, c.Action)->text(), c.Caption);
        EXPECT_EQ(Action(form, c.MenuItem)->text(), c.Caption);
    }
    EXPECT_EQ(form.FileMenu->title(), "文件(&F)");
    EXPECT_EQ(form.ToolMenu->title(), "工具(&T)");
    EXPECT_EQ(form.HelpMenu->title(), "帮助(&H)");
    // List equality includes the order, so an entry that is added, moved or removed fails here,
    // the same as for the toolbar below.
    EXPECT_EQ(form.ToolMenu->actions(), (QList<QAction*>{form.OptionMenuItem, form.T1, form.RegisterMenuItem, form.N1,
                                                         form.ChangePasswordMenuItem}));
    EXPECT_EQ(form.ToolBar->actions(), (QList<QAction*>{form.OptionAction, form.ChangePasswordAction, form.ToolButton1,
                                                        form.AboutAction, form.ToolButton2, form.ExitAction}));
}

TEST_F(MainFormTest, OpensCentredWithTheLogPaneAtItsDesignSize)
{
    TMainForm form;
    form.show();
    // The window system may settle size and position only after show() returns, so measuring has
    // to wait until the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.InfoMemo->size(), QSize(857, 401));
    EXPECT_EQ(form.ToolBar->height(), 25);
    EXPECT_EQ(form.StatusBar->height(), 21);
    const QPoint screenCentre = form.screen()->availableGeometry().center();
    // The Manhattan length adds both offsets: 2 across and 2 down still pass, 3 and 2 do not.
    // Integer centres are rounded, so an exact match cannot be asked for.
    EXPECT_LE((form.geometry().center() - screenCentre).manhattanLength(), 4)
        << form.geometry().center().x() << "," << form.geometry().center().y();
}

TEST_F(MainFormTest, ToolButtonTipsAreTheCaptionsWithoutMnemonic)
{
    TMainForm form;
    // The tip drops the bracketed mnemonic and the dots: "选项(&O)..." becomes "选项", and "退出(&X)"
    // becomes "退出".
    const struct {
        QToolButton* Button;
        const char* Tip;
    } cases[] = {
        {form.OptionButton, "选项"},
        {form.ChangePasswordButton, "更改管理员密码"},
        {form.HelpButton, "关于"},
        {form.ExitButton, "退出"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Button->toolTip(), c.Tip);
}

TEST_F(MainFormTest, StandardButtonsReadChinese)
{
    // The box is never shown, because its buttons get their texts on creation. Those texts come
    // from Qt and its translations, so they are Chinese only if the application's set-up provides
    // for it.
    QMessageBox box(QMessageBox::Information, "提示", "x", QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), "确定");
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), "取消");
}

}  // namespace
