// Opening a file the program keeps for itself: only its own regular file with one name; nothing else is
// followed, waited for or written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        for (const int flags : {O_WRONLY | O_APPEND | O_CREAT, O_RDONLY}) {
            if (flags == O_RDONLY && test.Name == "missing, created")
                continue;
            const TOwnFile file = OpenOwnFile(name, flags);
            EXPECT_EQ(file.Place, test.Place);
            EXPECT_EQ(file.Descriptor >= 0, test.Place == TFilePlace::Own);
            if (file.Descriptor >= 0)
                ::close(file.Descriptor);
        }
        EXPECT_EQ(testsupport::ReadFile(target), "kept\n");
        std::filesystem::remove(name);
    }
}

TEST(OwnFileTest, AFailedOpenOfAnAcceptablePlaceGivesItsError)
{
    testsupport::TTempDir dir;
    const TOwnFile file = OpenOwnFile(dir.File("missing"), O_RDONLY);
    EXPECT_EQ(file.Descriptor, -1);
    EXPECT_EQ(file.Place, TFilePlace::Own);
    EXPECT_EQ(file.Error, ENOENT);
}

}  // namespace
