// The dialogs on their own: password prompt and change, About box, hand option and hand test dialogs.
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/FileText.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <filesystem>

#include "admin/AboutFormUnit.h"
#include "admin/ChangePasswordFormUnit.h"
#include "admin/CheckPasswordFormUnit.h"
#include "hand/HandOptionUnit.h"
#include "hand/HandTestFormUnit.h"
#include "hand/OptionFormUnit.h"

namespace {

using guitest::AdminPassword;
using testsupport::ReadFile;
using testsupport::WriteFile;
using TIcon = TMessageBox::TIcon;

// Each dialog is worked through its real widgets, and the tests check the texts left in them, the
// boxes shown and what reaches Option.ini. For a modal dialog a test first queues a driver with
// ExpectDialog or ExpectPasswordPrompt and then calls the function that opens it. The driver runs
// while the dialog is open, and the boxes collect in Script.ShownBoxes to be compared afterwards.
// The About box, the hand test dialog and the star check build their forms directly and need no
// driver. Option.ini does not exist at the start, so finding it later means that a test or a
// dialog wrote it.
class DialogsTest : public guitest::TGuiTest {
protected:
    // A path whose directory is a plain file, so writing it fails whoever runs the tests.
    std::string UnwritableIniFile()
    {
        WriteFile(Dir.File("plain-file"), "");
        return Dir.File("plain-file") + "/Option.ini";
    }
};

TEST_F(DialogsTest, PasswordPromptAcceptsTheTrimmedPasswordAndRefusesAnyOtherText)
{
    // "front desk 7" differs from the password only in case and the next entry only by an added
    // dot, so neither case folding nor a prefix match would get through. The second entry matches
    // only once its blanks, tab and line end are trimmed.
    const struct {
        std::string Typed;
        bool Accepted;
    } cases[] = {
        {AdminPassword, true},
        {"  " + AdminPassword + " \t\r\n", true},
        {"front desk 7", false},
        {AdminPassword + ".", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        // Boxes pile up over the whole test. Without this the second refused entry would be
        // compared with two error boxes instead of one.
        Script.ShownBoxes.clear();
        ExpectPasswordPrompt(c.Typed);
        EXPECT_EQ(CheckAdminPassword(nullptr), c.Accepted);
        if (c.Accepted)
            EXPECT_TRUE(Script.ShownBoxes.empty());
        else
            EXPECT_EQ(Script.ShownBoxes, std::vector{Box("密码错误 ！", "提示", TIcon::Error)});
    }
}

TEST_F(DialogsTest, PasswordPromptKeepsTheTypedTextForAnotherTryAfterAWrongOne)
{
    // Both tries are made in one driver call, so the second click acts on the same dialog that
    // refused the first text.
    ExpectDialog<TCheckPasswordForm>("CheckPasswordForm", [](TCheckPasswordForm& dialog) {
        dialog.edtPswd->setText("wrong");
        dialog.btnOK->click();
        EXPECT_EQ(dialog.edtPswd->text(), "wrong");
        dialog.edtPswd->setText(QString::fromStdString(AdminPassword));
        dialog.btnOK->click();
    });
    EXPECT_TRUE(CheckAdminPassword(nullptr));
    // Two clicks but one box: the wrong try gave the error and the right one gave none.
    EXPECT_EQ(Script.ShownBoxes.size(), 1u);
}

TEST_F(DialogsTest, PasswordChangeRefusesDifferingEntriesAndStaysOpenWithBothTexts)
{
    ExpectDialog<TChangePasswordForm>("ChangePasswordForm", [](TChangePasswordForm& dialog) {
        dialog.edtPswd->setText("new one");
        // Only the capital N differs, so the two entries must be compared with regard to case.
        dialog.edtConfirmPswd->setText("New one");
        dialog.btnOK->click();
        // The result of a QDialog is Rejected until something accepts it, so this shows that OK
        // did not go through.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.edtPswd->text(), "new one");
        EXPECT_EQ(dialog.edtConfirmPswd->text(), "New one");
    });
    ChangeAdminPassword(nullptr);
    EXPECT_EQ(Script.ShownBoxes, std::vector{Box("您两次输入的密码不一致，请重新输入！", "提示", TIcon::Error)});
    // The old password still matches and no file appears, so the refusal comes before anything is
    // changed in memory or on disk.
    EXPECT_TRUE(SysOption->CheckPassword(AdminPassword));
    EXPECT_FALSE(std::filesystem::exists(Dir.File("Option.ini")));
}

TEST_F(DialogsTest, PasswordChangeStoresTheTrimmedPasswordHashedInOptionIni)
{
    // The blanks of the first pair sit in different places, so the entries agree only if both are
    // trimmed before they are compared.
    const struct {
        const char* Entry;
        const char* Confirmation;
        const char* Stored;
    } cases[] = {
        {"  new one ", "new one\t", "new one"},
        {"", "   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stored);
        Script.ShownBoxes.clear();
        ExpectDialog<TChangePasswordForm>("ChangePasswordForm", [&c](TChangePasswordForm& dialog) {
            dialog.edtPswd->setText(c.Entry);
            dialog.edtConfirmPswd->setText(c.Confirmation);
            dialog.btnOK->click();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        });
        ChangeAdminPassword(nullptr);
        EXPECT_EQ(Script.ShownBoxes, std::vector{Box("管理员密码更改成功！", "提示", TIcon::Information)});
        EXPECT_TRUE(SysOption->CheckPassword(c.Stored));
        // Blanks around the text must not matter to CheckPassword itself either, not just to the
        // dialog.
        EXPECT_TRUE(SysOption->CheckPassword(std::string(" ") + c.Stored + " "));
        const std::string ini = ReadFile(Dir.File("Option.ini"));
        // An encoded Argon2id hash starts with $argon2id$, so finding it right after the key shows
        // that the hash was written and not the typed text.
        EXPECT_NE(ini.find("Password=$argon2id$"), std::string::npos) << ini;
        // A second object reads the file afresh, so the last check rests on what was saved and not
        // on what SysOption holds in memory.
        TSysOption reloaded(Dir.File("Option.ini"));
        reloaded.Load();
        EXPECT_TRUE(reloaded.CheckPassword(c.Stored));
    }
}

TEST_F(DialogsTest, AFailedPasswordSaveShowsTheErrorBoxAndKeepsTheDialogOpen)
{
    // The services are already set up at this point, so only the save made by the dialog meets the
    // bad path.
    SysOption->IniFileName = UnwritableIniFile();
    ExpectDialog<TChangePasswordForm>("ChangePasswordForm", [](TChangePasswordForm& dialog) {
        dialog.edtPswd->setText("new one");
        dialog.edtConfirmPswd->setText("new one");
        dialog.btnOK->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    });
    ChangeAdminPassword(nullptr);
    // This must be an ASSERT, because the lines below index the first box and the list could be
    // empty.
    ASSERT_EQ(Script.ShownBoxes.size(), 1u);
    EXPECT_EQ(Script.ShownBoxes[0].Icon, TIcon::Error);
    EXPECT_TRUE(Script.ShownBoxes[0].Text.contains("Option.ini")) << Script.ShownBoxes[0].Text.toStdString();
}

TEST_F(DialogsTest, AboutBoxCarriesTheTitleItIsGiven)
{
    TAboutForm about(QStringLiteral("星桥云门锁接口"));
    EXPECT_EQ(about.windowTitle(), "关于 星桥云门锁接口");
    EXPECT_EQ(about.lblAppTitle->text(), "星桥云门锁接口");
    EXPECT_EQ(about.lblVersion->text(), "版本 1.1.0.0");
    EXPECT_FALSE(about.lblCopyright->text().isEmpty());
    EXPECT_FALSE(about.lblCompany->text().isEmpty());
    EXPECT_EQ(about.btnOK->text(), "确定(&O)");
    // A picture that failed to load would have an empty pixmap, so the size also proves that it is
    // there. The label has the same 132 by 238, so nothing is cut off.
    EXPECT_EQ(about.Image1->pixmap().size(), QSize(132, 238));
    EXPECT_EQ(about.Image1->size(), QSize(132, 238));
}

TEST_F(DialogsTest, OptionDialogOkWritesTheWholeHandSectionAndAsksForARestart)
{
    ExpectDialog<TOptionForm>("OptionForm", [](TOptionForm& dialog) {
        EXPECT_FALSE(dialog.AutoReadChk->isEnabled());
        EXPECT_FALSE(dialog.AutoReadChk->isChecked());
        dialog.OKBtn->click();
    });
    ShowHandOptionDialog();
    EXPECT_EQ(Script.ShownBoxes, std::vector{Box("请重新启动程序,以启用设置的参数！", "提示", TIcon::Information)});
    TOption reloaded(Dir.File("Option.ini"));
    reloaded.Load();
    EXPECT_EQ(reloaded.AutoReadHand, false);
    const std::string ini = ReadFile(Dir.File("Option.ini"));
    // The driver changed nothing and there was no file before, so OK has to write every one of
    // these keys from the values held in memory, not just those the dialog shows.
    for (const char* key :
         {"DoorlockType=IC", "PortName=COM1", "HotelId=", "CurrentCardNo=1", "LLock=0", "AutoReadHand=0"})
        EXPECT_NE(ini.find(key), std::string::npos) << key << " in\n" << ini;
}

TEST_F(DialogsTest, OptionDialogShowsAutoReadHandFromTheFileAndKeepsIt)
{
    // CurrentCardNo is not touched by the driver. Getting -5 back after the save shows that OK
    // keeps values from the file that the user did not change, negative ones included.
    WriteFile(Dir.File("Option.ini"), "[HandOption]\r\nAutoReadHand=1\r\nCurrentCardNo=-5\r\n");
    // The services were set up before this file was written, so Option has to load again to see
    // it.
    Option->Load();
    ExpectDialog<TOptionForm>("OptionForm", [](TOptionForm& dialog) {
        EXPECT_TRUE(dialog.AutoReadChk->isChecked());
        dialog.OKBtn->click();
    });
    ShowHandOptionDialog();
    TOption reloaded(Dir.File("Option.ini"));
    reloaded.Load();
    EXPECT_TRUE(reloaded.AutoReadHand);
    EXPECT_EQ(reloaded.CurrentCardNo, -5);
}

TEST_F(DialogsTest, OptionDialogCancelWritesNothing)
{
    ExpectDialog<TOptionForm>("OptionForm", [](TOptionForm& dialog) {
        dialog.CancelBtn->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    });
    ShowHandOptionDialog();
    EXPECT_FALSE(std::filesystem::exists(Dir.File("Option.ini")));
    EXPECT_TRUE(Script.ShownBoxes.empty());
}

TEST_F(DialogsTest, AFailedOptionSaveShowsTheErrorBoxInsteadOfTheRestartMessageAndStillCloses)
{
    Option->IniFileName = UnwritableIniFile();
    ExpectDialog<TOptionForm>("OptionForm", [](TOptionForm& dialog) {
        dialog.OKBtn->click();
        // Unlike the password dialog, this one is accepted even though the save failed; the error
        // box is the only sign of it.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    ShowHandOptionDialog();
    // Exactly one box also means that the restart message did not follow the error.
    ASSERT_EQ(Script.ShownBoxes.size(), 1u);
    EXPECT_EQ(Script.ShownBoxes[0].Icon, TIcon::Error);
    EXPECT_TRUE(Script.ShownBoxes[0].Text.contains("Option.ini")) << Script.ShownBoxes[0].Text.toStdString();
}

TEST_F(DialogsTest, HandTestReadFillsOrEmptiesTheNumberWhileIssueAndEraseLeaveIt)
{
    // The form is never shown here: click() runs the handler of a button without a visible window.
    THandTestForm dialog;
    dialog.HandNoTxt->setText("typed");
    dialog.ReadCardBtn->click();
    EXPECT_EQ(dialog.HandNoTxt->text(), "0A1B2C3D");

    // The device now leaves a number unlike the one in the field, so an issue or erase that copied
    // it there would be noticed.
    FakeHand->HandNoLeft = "FFFFFFFF";
    dialog.HandNoTxt->setText("typed");
    dialog.WriteCardBtn->click();
    EXPECT_EQ(dialog.HandNoTxt->text(), "typed");
    dialog.EraseCardBtn->click();
    EXPECT_EQ(dialog.HandNoTxt->text(), "typed");
    // One read, one issue and one erase: the two buttons that left the field alone did reach the
    // device.
    EXPECT_EQ(FakeHand->CardCalls(), 3u);

    // The field still holds "typed" here, so a failed read must not leave an old number standing.
    FakeHand->Result = false;
    FakeHand->HandNoLeft = "";
    dialog.ReadCardBtn->click();
    EXPECT_EQ(dialog.HandNoTxt->text(), "");
}

TEST_F(DialogsTest, HandTestDialogCaptions)
{
    THandTestForm dialog;
    EXPECT_EQ(dialog.windowTitle(), "测试");
    const struct {
        QWidget* Widget;
        const char* Name;
        const char* Caption;
    } cases[] = {
        {dialog.OpenPortBtn, "OpenPortBtn", "打开串口"},   {dialog.beepBtn, "beepBtn", "Beep"},
        {dialog.ClosePortBtn, "ClosePortBtn", "关闭串口"}, {dialog.ReadCardBtn, "ReadCardBtn", "读卡"},
        {dialog.WriteCardBtn, "WriteCardBtn", "写卡"},     {dialog.EraseCardBtn, "EraseCardBtn", "销卡"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.Widget->objectName(), c.Name);
        // The table holds plain QWidget pointers, and only the cast back to QPushButton gives
        // access to the caption.
        EXPECT_EQ(qobject_cast<QPushButton*>(c.Widget)->text(), c.Caption);
    }
    EXPECT_EQ(dialog.Label1->text(), "卡号");
}

TEST_F(DialogsTest, EnterClicksTheFocusedHandTestButtonAndDoesNothingInTheNumberField)
{
    THandTestForm dialog;
    dialog.show();
    // Keyboard focus needs a window on the screen, so the test stops here if the dialog does not
    // appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Qt reports the main key as Key_Return and the one on the keypad as Key_Enter, so both are
    // tried.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Resetting the text in each round makes sure that the number found comes from the read of
        // that round.
        dialog.HandNoTxt->setText("typed");
        dialog.ReadCardBtn->setFocus();
        QTest::keyClick(dialog.ReadCardBtn, key);
        EXPECT_EQ(dialog.HandNoTxt->text(), "0A1B2C3D");
    }
    EXPECT_EQ(FakeHand->CardCalls(), 2u);
    dialog.HandNoTxt->setFocus();
    // By default QDialog passes Enter in a line edit on to its default button. The unchanged call
    // count and the open window show that no button is clicked here.
    QTest::keyClick(dialog.HandNoTxt, Qt::Key_Return);
    EXPECT_EQ(FakeHand->CardCalls(), 2u);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DialogsTest, PasswordFieldsShowAStarForEveryCharacter)
{
    TCheckPasswordForm prompt(nullptr);
    TChangePasswordForm change(nullptr);
    for (QLineEdit* field : {prompt.edtPswd, change.edtPswd, change.edtConfirmPswd}) {
        // Seven characters, the blank included, give seven stars. displayText() returns what is
        // painted, while text() would return the entry itself; the mask character Qt uses by
        // default depends on the style, so the star has to come from the forms.
        field->setText("Front 7");
        EXPECT_EQ(field->displayText(), "*******") << field->objectName().toStdString();
    }
}

}  // namespace
