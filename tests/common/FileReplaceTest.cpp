/*
 * Checks ReplaceFile by its effects on a real directory: the content, the permission bits, the
 * number of entries left and the error text. Success must leave the new text whole, and failure
 * must throw and leave what was there before. Limits and umasks are set in inner blocks, so that
 * they end before the results are read.
 */
#include "common/FileReplaceUnit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "tests/support/FileConditions.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

using testsupport::PermissionBits;
using testsupport::TUmask;

TEST(FileReplace, WritesANewFileOrReplacesTheOldOneWholeAndLeavesNothingElse)
{
    TTempDir dir;
    ReplaceFile(dir.File("Option.ini"), "[S]\na=1\n");
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), "[S]\na=1\n");

    // Shorter than the first text, so any rest of the old content would show.
    ReplaceFile(dir.File("Option.ini"), "b");
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), "b");
    EXPECT_EQ(testsupport::EntryCount(dir.Path()), 1u);
}

TEST(FileReplace, ANewFileIsTheOwnersAloneAndLessOnlyWhatTheUmaskRemoves)
{
    // A new file starts from 0600. Umask 022 takes nothing from that, while 0277 takes the owner's
    // write bit and leaves 0400.
    for (const auto& [umask, expected] :
         {std::pair<mode_t, mode_t>{002, 0600}, {022, 0600}, {077, 0600}, {0277, 0400}}) {
        SCOPED_TRACE(umask);
        TTempDir dir;
        {
            TUmask mask(umask);
            ReplaceFile(dir.File("Option.ini"), "[S]\na=1\n");
        }
        EXPECT_EQ(PermissionBits(dir.File("Option.ini")), expected);
    }
}

TEST(FileReplace, KeepsTheFileModeWhateverTheUmaskAndWritesThroughASymlink)
{
    TTempDir dir;
    WriteFile(dir.File("real.ini"), "[S]\na=1\n");
    ::chmod(dir.File("real.ini").c_str(), 0664);
    std::filesystem::create_symlink(dir.File("real.ini"), dir.File("Option.ini"));

    {
        // This umask would cut 0664 down to 0600, so the old mode has to be set again explicitly.
        TUmask mask(077);
        ReplaceFile(dir.File("Option.ini"), "[S]\na=2\n");
    }

    // The link must stay a link, with the new text in the file it points to.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("Option.ini")));
    EXPECT_EQ(ReadFile(dir.File("real.ini")), "[S]\na=2\n");
    EXPECT_EQ(PermissionBits(dir.File("real.ini")), 0664u);
}

TEST(FileReplace, FailedWriteThrowsNamingTheFileAndLeavesTheOldFileWhole)
{
    TTempDir dir;
    const std::string original = "[S]\na=1\n";
    WriteFile(dir.File("Option.ini"), original);
    {
        // The old text is 8 bytes and the new one 4096, so the write fails partway.
        testsupport::TFileSizeLimit diskAlmostFull(100);
        try {
            ReplaceFile(dir.File("Option.ini"), std::string(4096, 'x'));
            ADD_FAILURE() << "ReplaceFile succeeded on a full disk";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(dir.File("Option.ini")), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), original);
    EXPECT_EQ(testsupport::EntryCount(dir.Path()), 1u) << "the temporary file was left behind";
}

TEST(FileReplace, AFailedWriteIsExplainedInChinese)
{
    TTempDir dir;
    std::filesystem::create_directory(dir.File("Option.ini"));  // as a mistaken installer leaves it
    try {
        ReplaceFile(dir.File("Option.ini"), "[S]\na=2\n");
        ADD_FAILURE() << "ReplaceFile replaced a directory";
    } catch (const std::runtime_error& error) {
        // The whole message is compared: the path first, then the reason, that it is a directory.
        EXPECT_EQ(std::string(error.what()), "无法写入文件 " + dir.File("Option.ini") + "：是一个目录");
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("Option.ini")));
}

TEST(FileReplace, ReadOnlyDirectoryThrowsNamingTheFileAndLeavesTheOldFile)
{
    if (!testsupport::PermissionsApply())
        GTEST_SKIP() << "root ignores directory permissions";
    TTempDir dir;
    WriteFile(dir.File("Option.ini"), "[S]\na=1\n");
    ::chmod(dir.Path().c_str(), 0555);
    // The file itself is still writable, so the failure comes from the directory, which takes no
    // temporary file.
    try {
        ReplaceFile(dir.File("Option.ini"), "[S]\na=2\n");
        ADD_FAILURE() << "ReplaceFile succeeded in a read-only directory";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(dir.File("Option.ini")), std::string::npos) << error.what();
    }
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), "[S]\na=1\n");
}

}  // namespace
