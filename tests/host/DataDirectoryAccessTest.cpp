/*
 * Runs the checks on who owns and who can write a data directory against temporary directories
 * whose modes and owners the tests set themselves. The checks return text, so most assertions look
 * for a fragment of a message, and an empty string or list means there is nothing to report. Cases
 * that need a foreign owner are skipped unless the tests run as root.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/DataDirectoryAccessUnit.h"
#include "tests/support/FileConditions.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

namespace {

struct TExposureCase {
    const char* Description;
    mode_t DirectoryMode;
    mode_t OptionFileMode;  // 0: no Option.ini
    // In the order the warnings must come: the directory before its Option.ini.
    std::vector<std::string> WarnedPaths;
};

// True when the owner and the group of path bear the same name. An id without an entry gives a
// null pointer and so false, which leaves the group-writable case out.
bool OwnUserGroup(const std::filesystem::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    const passwd* user = ::getpwuid(info.st_uid);
    const group* found = ::getgrgid(info.st_gid);
    return user && found && std::string(user->pw_name) == found->gr_name;
}

TEST(DataDirectoryExposure, WarnsOfWhatOtherUsersCanWrite)
{
    testsupport::TTempDir dir;
    const std::string optionFile = dir.File("Option.ini");
    // In these rows the write bit for others decides: 0757 and 0646 carry it, 0755 and 0644 do
    // not, and the sticky bit in 01777 does not excuse it.
    std::vector<TExposureCase> cases = {
        {"OwnerOnly", 0700, 0600, {}},
        {"ReadableByAll", 0755, 0644, {}},
        {"NoOptionFile", 0755, 0, {}},
        {"DirectoryWritableByAll", 0777, 0644, {dir.Dir()}},
        {"StickyDirectoryWritableByAll", 01777, 0644, {dir.Dir()}},
        {"OptionFileWritableByAll", 0755, 0666, {optionFile}},
        {"BothWritableByAll", 0757, 0646, {dir.Dir(), optionFile}},
    };
    // The user's own group, named like the user as Debian makes it, is the umask-002 set-up: no warning.
    if (OwnUserGroup(dir.Path()))
        cases.push_back({"GroupWritableByTheOwnersOwnGroup", 0775, 0664, {}});
    for (const TExposureCase& c : cases) {
        SCOPED_TRACE(c.Description);
        // Takes away the file of the round before, so that the row without an Option.ini really
        // has none.
        std::filesystem::remove(optionFile);
        if (c.OptionFileMode != 0) {
            // The umask can take bits from the mode of a new file, so chmod sets the exact mode
            // afterwards.
            testsupport::WriteFile(optionFile, "[SysOption]\n");
            ::chmod(optionFile.c_str(), c.OptionFileMode);
        }
        ::chmod(dir.Path().c_str(), c.DirectoryMode);
        // The result is stored and the mode put back to 0700 before the assertions, since a
        // failing ASSERT_EQ leaves the test at once.
        const std::vector<std::string> warnings = DataDirectoryExposure(dir.Dir());
        ::chmod(dir.Path().c_str(), 0700);
        ASSERT_EQ(warnings.size(), c.WarnedPaths.size()) << (warnings.empty() ? "" : warnings[0]);
        for (size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_NE(warnings[i].find(c.WarnedPaths[i] + " can be written by other users"), std::string::npos)
                << warnings[i];
            EXPECT_NE(warnings[i].find("chmod go-w " + c.WarnedPaths[i]), std::string::npos) << warnings[i];
        }
    }
}

TEST(DataDirectoryExposure, WarnsOfAnOwnerOtherThanTheUserAndRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    testsupport::TTempDir dir;
    testsupport::WriteFile(dir.File("Option.ini"), "[SysOption]\n");
    // Only the file changes hands; the directory keeps its owner, so exactly one warning is due.
    ASSERT_EQ(::chown(dir.File("Option.ini").c_str(), 65534, 65534), 0);
    const std::vector<std::string> warnings = DataDirectoryExposure(dir.Dir());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(dir.File("Option.ini") + " belongs to user "), std::string::npos) << warnings[0];
}

TEST(DataDirectoryExposure, NamesTheOwnersCommandForADataDirectoryOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a directory to another user";
    testsupport::TTempDir dir;
    ASSERT_EQ(::chown(dir.Path().c_str(), 65534, 65534), 0);
    // The second argument comes back in the suggested command, between the program name and
    // --data-dir. The expected text relies on user id 65534 being called nobody.
    const std::vector<std::string> warnings = DataDirectoryExposure(dir.Dir(), "--check");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("data directory " + dir.Dir() +
                               " belongs to user nobody, not to root who runs the "
                               "program"),
              std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[0].find("run it as nobody: sudo -u nobody kx720hand --check --data-dir " + dir.Dir()),
              std::string::npos)
        << warnings[0];
}

// Root can write any file, so the unwritable case runs in the e2e test as another user; here what is written
// and what is not there is never named.
TEST(UnwritableDataFiles, NamesNothingTheUserCanWriteOrThatIsMissing)
{
    testsupport::TTempDir dir;
    testsupport::WriteFile(dir.File("Client.db"), "");
    EXPECT_EQ(UnwritableDataFiles(dir.Dir(), true), std::vector<std::string>{});
}

TEST(DataDirectoryProblem, RefusesAnExplicitSystemProgramDirectory)
{
    for (const char* system : {"/usr/bin/", "/usr/local/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        const std::string problem = DataDirectoryProblem(system);
        EXPECT_NE(problem.find(std::string(system) + " is a system directory"), std::string::npos) << problem;
        EXPECT_NE(problem.find("--data-dir"), std::string::npos) << problem;
    }
    testsupport::TTempDir dir;
    EXPECT_EQ(DataDirectoryProblem(dir.Dir()), "");
    // The test does not create this directory, so the answer must not depend on its being there.
    EXPECT_EQ(DataDirectoryProblem("/var/lib/kx720hand/"), "");
}

TEST(ExecutableDirectoryProblem, RefusesSystemDirectoriesAndOnesTheUserCannotWrite)
{
    for (const char* system : {"/usr/bin/", "/usr/local/bin/", "/bin/", "/usr/sbin/"}) {
        const std::string problem = ExecutableDirectoryProblem(system);
        EXPECT_NE(problem.find(std::string(system) + ", a system directory"), std::string::npos) << problem;
        EXPECT_NE(problem.find("--data-dir"), std::string::npos) << problem;
        EXPECT_NE(problem.find("--user-data-dir"), std::string::npos) << problem;
    }
    testsupport::TTempDir dir;
    EXPECT_EQ(ExecutableDirectoryProblem(dir.Dir()), "");
    // Mode 0555 takes the write bit from everyone, but root can write all the same, so the case is
    // conditional. The directory is empty, so removing it afterwards needs write access to its
    // parent only.
    if (testsupport::PermissionsApply()) {
        ::chmod(dir.Path().c_str(), 0555);
        EXPECT_NE(ExecutableDirectoryProblem(dir.Dir()).find("a directory this user cannot write"), std::string::npos);
    }
}

}  // namespace
