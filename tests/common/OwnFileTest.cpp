// Opening a file the program keeps for itself: only its own regular file with one name; nothing else is
// followed, waited for or written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/OwnFileUnit.h"
#include "tests/support/FileConditions.h"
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

// A file that cannot grow past 100 bytes takes the first 100 of a longer write: one write then fails whole (a
// journal row must never be half there without an error), writing all says why the rest failed and how much
// was taken.
TEST(OwnFileTest, AWriteThatIsCutShortIsAnError)
{
    testsupport::TTempDir dir;
    const std::string name = dir.File("file");
    const std::string bytes(4096, 'x');
    struct TCase {
        std::string Name;
        std::function<std::error_code(TFile&, size_t&)> Write;
        std::errc Error;
    };
    const std::vector<TCase> cases = {
        {"one write",
         [&](TFile& file, size_t& written) {
             written = 100;  // one write does not count
             return file.WriteOnce(bytes);
         },
         std::errc::io_error},
        {"write all", [&](TFile& file, size_t& written) { return file.WriteAll(bytes, written); },
         std::errc::file_too_large},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        std::filesystem::remove(name);
        TOwnFile file = OpenOwnFile(name, TOpenFor::Appending);
        ASSERT_TRUE(file.File.IsOpen());
        size_t written = 0;
        std::error_code error;
        {
            const testsupport::TFileSizeLimit diskAlmostFull(100);
            error = test.Write(file.File, written);
        }
        EXPECT_EQ(error, test.Error) << error.message();
        EXPECT_EQ(written, 100u);
        EXPECT_EQ(file.File.Status()->Size, 100u);
        EXPECT_FALSE(file.File.SyncData());
        EXPECT_FALSE(file.File.Close());
    }
}

}  // namespace
