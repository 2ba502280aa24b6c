// The hold of one serving program on its data directory: a second holder is refused at once, naming the first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/DataDirectoryLockUnit.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

namespace {

// The message of what the call throws, "" when it throws nothing.
template <typename Call>
std::string Refusal(Call&& call)
{
    // Another type of exception is not caught and fails the test that made the call.
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

TEST(DataDirectoryLockTest, ASecondHolderIsRefusedNamingTheFirstUntilTheFirstLetsGo)
{
    testsupport::TTempDir dir;
    // Held by pointer so that the lock can be given up in the middle of the test.
    auto first = std::make_unique<TDataDirectoryLock>(dir.Dir());
    EXPECT_EQ(testsupport::ReadFile(TDataDirectoryLock::NoteFor(dir.Dir())), std::to_string(::getpid()) + "\n");
    // Both holders are in this one process, so the lock must also exclude a second one there,
    // which record locks taken with fcntl would not do.
    EXPECT_EQ(Refusal([&] { TDataDirectoryLock second(dir.Dir()); }),
              "another kx720hand (pid " + std::to_string(::getpid()) + ") serves this data directory");
    first.reset();
    // The empty message shows that the lock could be taken once the first was destroyed.
    EXPECT_EQ(Refusal([&] { TDataDirectoryLock again(dir.Dir()); }), "");
}

TEST(DataDirectoryLockTest, TheNoteIsNeverWrittenThroughALinkAndTheLockHoldsWithoutIt)
{
    testsupport::TTempDir dir;
    testsupport::TTempDir outside;
    testsupport::WriteFile(outside.File("target"), "kept\n");
    // The link occupies the note's place before the lock is taken, so writing through it would
    // overwrite "kept" in the other directory.
    std::filesystem::create_symlink(outside.File("target"), TDataDirectoryLock::NoteFor(dir.Dir()));
    TDataDirectoryLock first(dir.Dir());
    EXPECT_EQ(testsupport::ReadFile(outside.File("target")), "kept\n");
    // With no note to read the pid from, the refusal still comes and shows "?" instead.
    EXPECT_EQ(Refusal([&] { TDataDirectoryLock second(dir.Dir()); }),
              "another kx720hand (pid ?) serves this data directory");
}

TEST(DataDirectoryLockTest, AMissingDirectoryIsNamedWithTheReason)
{
    testsupport::TTempDir dir;
    EXPECT_EQ(Refusal([&] { TDataDirectoryLock lock(dir.File("missing") + "/"); }),
              "cannot take the lock of the data directory " + dir.File("missing") + "/: No such file or directory");
}

}  // namespace
