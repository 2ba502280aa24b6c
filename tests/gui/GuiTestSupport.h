#pragma once
// Fixtures shared by the widget tests: one QApplication for the program, the process's services in a
// private directory, the fake hand device, and a script that answers every modal box.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/MessageBoxUnit.h"
#include "admin/PasswordHashUnit.h"
#include "host/ApplicationUnit.h"
#include "interface/GlobalsUnit.h"
#include "host/MainFormUnit.h"
#include "host/WindowedHostUnit.h"
#include "tests/support/FakeHand.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/TempDir.h"

namespace guitest {

// The administrator password every test starts with.
inline const std::string AdminPassword = "Front Desk 7";

// One QApplication for the whole test program, as the real program has.
class TQtEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        TPasswordHash::SetCost(TPasswordHash::TCost::Minimum);
        FApplication = std::make_unique<QApplication>(FArgc, FArgv);
        ASSERT_TRUE(LoadQtChineseTexts(*FApplication)) << "Qt's Chinese texts (qt6-translations-l10n) are missing";
    }
    void TearDown() override { FApplication.reset(); }

private:
    int FArgc = 1;
    char FName[10] = "gui_tests";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApplication;
};

// Registered once for the whole test program, whichever test files it holds.
inline testing::Environment* const QtEnvironment = testing::AddGlobalTestEnvironment(new TQtEnvironment);

// The program's services in a private directory with a recording hand device, and every modal
// interaction scripted: a test queues drivers for the dialogs it expects and reads the boxes shown.
class TGuiTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application = std::make_unique<TApplication>(Dir.Dir());
        auto hand = std::make_unique<testsupport::TFakeHand>();
        FakeHand = hand.get();
        Application->AttachHand(std::move(hand));
        SysOption->HandPortNo = 0;  // any free port
        SysOption->SetPassword(AdminPassword);
        TMessageBox::InstallScript(&Script);
    }

    void TearDown() override
    {
        TMessageBox::InstallScript(nullptr);
        EXPECT_TRUE(Script.DialogDrivers.empty()) << "a dialog the test expected was never shown";
        EXPECT_EQ(Script.UnexpectedDialogs, std::vector<QString>{});
        Application.reset();
    }

    // The next dialog is expected to be the one named; driver fills it and clicks its buttons.
    template <typename TDialog>
    void ExpectDialog(const QString& objectName, std::function<void(TDialog&)> driver)
    {
        Script.DialogDrivers.push_back([objectName, driver](QDialog& dialog) {
            EXPECT_EQ(dialog.objectName(), objectName);
            if (auto* expected = qobject_cast<TDialog*>(&dialog))
                driver(*expected);
        });
    }

    // The next dialog is expected to be the password prompt; it gets this text and OK (or Cancel).
    void ExpectPasswordPrompt(const std::string& typed, bool confirm = true)
    {
        Script.DialogDrivers.push_back([typed, confirm](QDialog& dialog) {
            EXPECT_EQ(dialog.objectName(), "CheckPasswordForm");
            dialog.findChild<QLineEdit*>("edtPswd")->setText(QString::fromStdString(typed));
            dialog.findChild<QPushButton*>(confirm ? "btnOK" : "btnCancel")->click();
        });
    }

    static TMessageBox::TShownBox Box(const char* text, const char* caption, TMessageBox::TIcon icon)
    {
        return {QString::fromUtf8(text), QString::fromUtf8(caption), icon};
    }

    testsupport::TProcessWideValues SavedGlobals;  // first: restores what the test and TApplication set
    testsupport::TTempDir Dir;
    std::unique_ptr<TApplication> Application;
    testsupport::TFakeHand* FakeHand = nullptr;
    TMessageBox::TScript Script;
};

}  // namespace guitest

// Let gtest print Qt texts and shown boxes in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const TMessageBox::TShownBox& box, std::ostream* out)
{
    *out << '{' << box.Text.toStdString() << " | " << box.Caption.toStdString() << " | "
         << (box.Icon == TMessageBox::TIcon::Error ? "error" : "information") << '}';
}
