// Opening a file the program keeps for itself: only its own regular file with one name; nothing else is
// followed, waited for or written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/OwnFileUnit.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

namespace {

TEST(OwnFileTest, OnlyTheUsersOwnRegularFileWithOneNameIsOpened)
{
    testsupport::TTempDir dir;
    const std::string name = dir.File("file");
    const std::string target = dir.File("target");
    struct TCase {
        std::string Name;
        std::function<void()> Make;
        TFilePlace Place;
    };
    const std::vector<TCase> cases = {
        {"missing, created", [] {}, TFilePlace::Own},
        {"regular", [&] { testsupport::WriteFile(name, "x"); }, TFilePlace::Own},
        {"FIFO nobody reads", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, TFilePlace::NotRegular},
        {"directory", [&] { std::filesystem::create_directory(name); }, TFilePlace::NotRegular},
        {"symbolic link", [&] { std::filesystem::create_symlink(target, name); }, TFilePlace::SymbolicLink},
        {"hard link", [&] { std::filesystem::create_hard_link(target, name); }, TFilePlace::HardLink},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        testsupport::WriteFile(target, "kept\n");
        test.Make();
        for (const TOpenFor purpose : {TOpenFor::Appending, TOpenFor::Reading}) {
            if (purpose == TOpenFor::Reading && test.Name == "missing, created")
                continue;
            const TOwnFile file = OpenOwnFile(name, purpose);
            EXPECT_EQ(file.Place, test.Place);
            EXPECT_EQ(file.File.IsOpen(), test.Place == TFilePlace::Own);
        }
        EXPECT_EQ(testsupport::ReadFile(target), "kept\n");
        std::filesystem::remove(name);
    }
}

TEST(OwnFileTest, AFailedOpenOfAnAcceptablePlaceGivesItsError)
{
    testsupport::TTempDir dir;
    const TOwnFile file = OpenOwnFile(dir.File("missing"), TOpenFor::Reading);
    EXPECT_FALSE(file.File.IsOpen());
    EXPECT_EQ(file.Place, TFilePlace::Own);
    EXPECT_EQ(file.Error, std::errc::no_such_file_or_directory);
}

}  // namespace
