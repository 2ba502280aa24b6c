#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/ApplicationUnit.h"
#include "host/GlobalsUnit.h"
#include "tests/hand/FakeHand.h"
#include "tests/host/HostTestSupport.h"

namespace {

TEST(ApplicationTest, BringsUpServicesAndDeviceAndTakesThemDownAgain)
{
    hosttest::TTempDir dir;
    hosttest::WriteFile(dir.File("Option.ini"), "[SysOption]\r\nHandPortNo=9123\r\n");
    auto device = std::make_unique<handtest::TFakeHand>();
    handtest::TFakeHand& fake = *device;
    {
        TApplication application(dir.Dir());
        ASSERT_NE(SysOption, nullptr);
        EXPECT_EQ(SysOption->HandPortNo, 9123);
        ASSERT_NE(Option, nullptr);
        ASSERT_NE(LogFile, nullptr);
        EXPECT_EQ(LogFile->FileName().rfind(dir.Dir(), 0), 0u);

        application.AttachHand(std::move(device));
        EXPECT_EQ(Hand, &fake);
        EXPECT_EQ(InterfaceKind, ikHand);
        EXPECT_EQ(fake.Calls(), std::vector<std::string>{"OpenPort"});

        application.DetachHand();
        EXPECT_EQ(Hand, nullptr);
    }
    EXPECT_EQ(LogFile, nullptr);
    EXPECT_EQ(SysOption, nullptr);
    EXPECT_EQ(Option, nullptr);
    InterfaceKind = 0;
}

TEST(ApplicationTest, OptionWarningsCoverTheWholeStartUpReadingOnce)
{
    hosttest::TTempDir dir;
    hosttest::WriteFile(dir.File("Option.ini"),
                        "[HandOption]\nCurrentCardNo=x\n[SysOption\n[SysOption]\nHandPortNo=9124\nWriteLog=yes\n");
    TApplication application(dir.Dir());
    EXPECT_EQ(SysOption->HandPortNo, 9124);
    EXPECT_EQ(application.OptionWarnings(),
              (std::vector<std::string>{
                  "Option.ini line 3 \"[SysOption\" is ignored: a heading needs its closing ']', so the keys below "
                  "it are not read as its keys",
                  "Option.ini [HandOption] CurrentCardNo=x (line 2) is not an integer, so 1 is used",
                  "Option.ini [SysOption] WriteLog=yes (line 6) is not an integer (0 = off, any other = on), so 1 "
                  "is used"}));
}

TEST(ApplicationTest, FreeingWithDeviceAttachedClosesItsPortFirst)
{
    hosttest::TTempDir dir;
    std::vector<std::string> calls;
    struct TClosingHand : TBaseHand {
        explicit TClosingHand(std::vector<std::string>& calls) : Calls(calls) {}
        bool ClosePort() override
        {
            Calls.push_back(LogFile ? "ClosePort with log" : "ClosePort without log");
            return true;
        }
        std::vector<std::string>& Calls;
    };
    {
        TApplication application(dir.Dir());
        application.AttachHand(std::make_unique<TClosingHand>(calls));
    }
    EXPECT_EQ(calls, std::vector<std::string>{"ClosePort with log"});
    EXPECT_EQ(Hand, nullptr);
    InterfaceKind = 0;
}

} // namespace
