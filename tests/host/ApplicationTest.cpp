/*
 * Starts TApplication on temporary data directories and checks what it sets up, what it warns of
 * and what it cleans away. Option.ini and other files are written before the constructor runs,
 * because it reads them then. The services are reached through process-wide pointers such as
 * LogFile, SysOption and Hand, which are valid only while the application lives, so several tests
 * end it in an inner block and look at the pointers afterwards. Separate tests cover how
 * UserDataDirectory picks and creates its directory from HOME and XDG_DATA_HOME.
 */
#include <gtest/gtest.h>

#include <soci/soci.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hand/HandKindUnit.h"
#include "host/ApplicationUnit.h"
#include "host/DataDirectoryDefaultUnit.h"
#include "interface/GlobalsUnit.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Environment.h"
#include "tests/support/FakeHand.h"
#include "tests/support/FileText.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/TempDir.h"

namespace {

TEST(ApplicationTest, BringsUpServicesAndDeviceAndTakesThemDownAgain)
{
    const testsupport::TProcessWideValues savedGlobals;  // restores the interface kind however the test ends
    testsupport::TTempDir dir;
    testsupport::WriteFile(dir.File("Option.ini"), "[SysOption]\r\nHandPortNo=9123\r\n");
    auto device = std::make_unique<testsupport::TFakeHand>();
    // Taken before the device is moved into the application, which owns it from then on; used only
    // while the hand is attached.
    testsupport::TFakeHand& fake = *device;
    {
        // The inner block ends the application, so that the checks after it see what its
        // destructor leaves behind.
        TApplication application(dir.Dir());
        ASSERT_NE(SysOption, nullptr);
        EXPECT_EQ(SysOption->HandPortNo, 9123);
        ASSERT_NE(Option, nullptr);
        ASSERT_NE(LogFile, nullptr);
        // rfind with start 0 can match only at the very beginning, so this asks whether the log's
        // path starts with the data directory.
        EXPECT_EQ(LogFile->FileName().rfind(dir.Dir(), 0), 0u);

        application.AttachHand(std::move(device));
        EXPECT_EQ(Hand, &fake);
        EXPECT_EQ(InterfaceKind, ikHand);
        // Attaching opens the port, exactly once and with no other call to the device.
        EXPECT_EQ(fake.Calls(), std::vector<std::string>{"OpenPort"});

        application.DetachHand();
        EXPECT_EQ(Hand, nullptr);
    }
    EXPECT_EQ(LogFile, nullptr);
    EXPECT_EQ(SysOption, nullptr);
    EXPECT_EQ(Option, nullptr);
}

TEST(ApplicationTest, OptionWarningsCoverTheWholeStartUpReadingOnce)
{
    testsupport::TTempDir dir;
    testsupport::WriteFile(dir.File("Option.ini"),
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
    const testsupport::TProcessWideValues savedGlobals;  // restores the interface kind however the test ends
    testsupport::TTempDir dir;
    std::vector<std::string> calls;
    // Records at the moment of closing whether the log still exists, which shows the order of the
    // teardown.
    struct TClosingHand : TBaseHand {
        explicit TClosingHand(std::vector<std::string>& calls)
            : Calls(calls)
        {
        }
        bool ClosePort() override
        {
            Calls.push_back(LogFile ? "ClosePort with log" : "ClosePort without log");
            return true;
        }
        // Refers to the test's own vector, which is declared outside the application's block and
        // so outlives the hand.
        std::vector<std::string>& Calls;
    };
    {
        TApplication application(dir.Dir());
        application.AttachHand(std::make_unique<TClosingHand>(calls));
    }
    // A single entry: the port is closed once, while LogFile is still set, although DetachHand was
    // never called.
    EXPECT_EQ(calls, std::vector<std::string>{"ClosePort with log"});
    EXPECT_EQ(Hand, nullptr);
}

struct TUserDataCase {
    const char* Name;
    const char* XdgDataHome;  // a directory in the test's home; "relative" as it stands; nullptr: unset
    const char* Expected;     // relative to the test's home
};

class UserDataDirectoryTest : public testing::TestWithParam<TUserDataCase> {};

TEST_P(UserDataDirectoryTest, IsCreatedForTheUserAloneWhenMissing)
{
    testsupport::TTempDir home;
    const std::string xdg = GetParam().XdgDataHome ? GetParam().XdgDataHome : "";
    // "data" becomes an absolute path in the test's home, while "relative" is passed on unchanged
    // to show that a relative value is ignored.
    const std::string xdgValue = xdg.empty() || xdg == "relative" ? xdg : home.File(xdg);
    const testsupport::TScopedVariable homeVariable("HOME", home.Path().c_str());
    // A null pointer unsets the variable, so a value from the environment of whoever runs the test
    // cannot leak in.
    const testsupport::TScopedVariable xdgVariable("XDG_DATA_HOME",
                                                   GetParam().XdgDataHome ? xdgValue.c_str() : nullptr);

    const std::string directory = UserDataDirectory();
    EXPECT_EQ(directory, home.File(GetParam().Expected) + "/");
    // Compared for equality, so a single permission bit for group or others fails the test.
    EXPECT_EQ(std::filesystem::status(directory).permissions(), std::filesystem::perms::owner_all);
    EXPECT_EQ(UserDataDirectory(), directory) << "an existing directory is taken as it is";
}

INSTANTIATE_TEST_SUITE_P(Table, UserDataDirectoryTest,
                         testing::Values(TUserDataCase{"HomeOnly", nullptr, ".local/share/kx720hand"},
                                         TUserDataCase{"XdgDataHome", "data", "data/kx720hand"},
                                         TUserDataCase{"RelativeXdgDataHomeIgnored", "relative",
                                                       ".local/share/kx720hand"}),
                         [](const testing::TestParamInfo<TUserDataCase>& info) { return info.param.Name; });

TEST(UserDataDirectoryErrorTest, NamesTheDirectoryThatCannotBeMade)
{
    testsupport::TTempDir home;
    // With a plain file named .local in the way, no directory can be made below it, whatever
    // rights the user has.
    testsupport::WriteFile(home.File(".local"), "a file where a directory belongs");
    const testsupport::TScopedVariable homeVariable("HOME", home.Path().c_str());
    const testsupport::TScopedVariable xdgVariable("XDG_DATA_HOME", nullptr);
    try {
        UserDataDirectory();
        // Reached only when nothing was thrown; without it a silent success would pass.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(home.File(".local/share/kx720hand")), std::string::npos)
            << error.what();
    }
}

TEST(ApplicationTest, RecordStoreThatDoesNotOpenIsAWarningWithTheDatabasesReason)
{
    testsupport::TTempDir dir;
    // SQLite creates a missing database file but not a missing directory, so a path below
    // "missing" cannot be opened. The start itself must go on and only leave a warning.
    testsupport::WriteFile(dir.File("Option.ini"),
                           "[DoorlockOption]\nDbConnection=sqlite3://db=" + dir.File("missing/Client.db") + "\n");
    TApplication application(dir.Dir());
    ASSERT_EQ(application.Warnings().size(), 1u);
    EXPECT_EQ(application.Warnings()[0].rfind("the door-lock record store cannot be opened: ", 0), 0u)
        << application.Warnings()[0];
    EXPECT_NE(application.Warnings()[0].find("unable to open database file"), std::string::npos);
}

TEST(ApplicationTest, WarnsOfADataDirectoryOthersCanWriteAndOfALinkInTheLogsPlace)
{
    const testsupport::TProcessWideValues savedGlobals;
    testsupport::TTempDir dir;
    // Opens the directory to every user, which causes the first warning; the link made next causes
    // the second. Both must be in place before the application starts.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    std::filesystem::create_symlink("/dev/null", TLogFile::DayFileName(dir.Dir()));
    TApplication application(dir.Dir());
    ASSERT_EQ(application.Warnings().size(), 2u);
    EXPECT_EQ(application.Warnings()[0].rfind("data directory " + dir.Dir() + " can be written by other users", 0), 0u)
        << application.Warnings()[0];
    EXPECT_EQ(application.Warnings()[1], "the day log " + TLogFile::DayFileName(dir.Dir()) +
                                             " is a symbolic link, which is never followed: no entry will be written");
}

TEST(ApplicationTest, LogKeepDaysRemovesOldDayLogsAtStart)
{
    const testsupport::TProcessWideValues savedGlobals;
    testsupport::TTempDir dir;
    testsupport::WriteFile(dir.File("Option.ini"), "[Server]\nLogKeepDays=7\n");
    // Both files are new on disk, so the age must come from the name: 20000101 is a day long past
    // the 7 to keep, while notes.LOG carries no date and must stay.
    for (const char* name : {"20000101.LOG", "notes.LOG"})
        testsupport::WriteFile(dir.File(name), "x");
    TApplication application(dir.Dir());
    EXPECT_FALSE(std::filesystem::exists(dir.File("20000101.LOG")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("notes.LOG")));
}

TEST(ApplicationTest, AStoreOfAnEarlierVersionGetsTheHandRegisterAtStartAndKeepsItsRooms)
{
    const testsupport::TProcessWideValues savedGlobals;
    testsupport::TTempDir dir;
    {
        // A store with rooms but no table for the register. The session is closed at the end of
        // the block, before the application opens the same file.
        soci::session earlier("sqlite3", "db=" + dir.File("Client.db"));
        earlier << "create table T_Room(RoomNo varchar(255), LastCheckInTime double precision)";
        earlier << "insert into T_Room(RoomNo, LastCheckInTime) values('0101', 39500.5)";
    }
    // Every row kept by this start, whose removal may come after the rows below.
    testsupport::WriteFile(dir.File("Option.ini"), "[Server]\nRegisterKeepDays=0\n");
    {
        TApplication application(dir.Dir());
        EXPECT_EQ(application.Warnings(), std::vector<std::string>{});
        ASSERT_NE(HandRegister, nullptr);
        THandRegisterRow row;
        row.Time = "2000-01-01 00:00:00";
        row.Operation = "ReadHand";
        row.HandNo = "0A1B2C3D";
        row.Ok = true;
        EXPECT_TRUE(HandRegister->Append(row));
        // The second row is given no time of its own; it is the one that must outlive the removal
        // at the next start.
        row.Time = "";
        HandRegister->Append(row);
        EXPECT_EQ(HandRegister->Rows({}).size(), 2u);
        // The half is held exactly in a double, so comparing for equality is sound.
        EXPECT_EQ(DoorlockRecordManager->GetLastCheckInTime("0101"), 39500.5);
    }
    EXPECT_EQ(HandRegister, nullptr);
    // The next start removes what is older than RegisterKeepDays, in the register's thread, a moment later.
    testsupport::WriteFile(dir.File("Option.ini"), "[Server]\nRegisterKeepDays=30\n");
    TApplication application(dir.Dir());
    const auto started = std::chrono::steady_clock::now();
    auto rows = HandRegister->Rows({});
    // Polls every 10 ms because the removal runs in another thread, and gives up after
    // ProcessGuard; the count is then checked again below.
    while (rows.size() != 1 && std::chrono::steady_clock::now() - started < testsupport::ProcessGuard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rows = HandRegister->Rows({});
    }
    ASSERT_EQ(rows.size(), 1u);
    // One row left is not enough: it must be the newer one.
    EXPECT_NE(rows[0].Time, "2000-01-01 00:00:00");
}

}  // namespace
