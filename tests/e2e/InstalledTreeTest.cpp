// `cmake --install` into a staging tree: the files an installation needs, run paths that name no build
// directory, and the installed program serving ReadHand from a copy of that tree, with its own library.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/LocaleEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunProgram;
using testsupport::TChildProcess;
using Strings = std::vector<std::string>;

// Taken as relative to usr/: an absolute path on the right of fs::path's / would replace Usr(),
// and the tests would look at the machine's own files.
const std::string LibDir = KX720_INSTALL_LIBDIR;

// symlink_status does not follow links, so a library reached through libKX720Reader.so and
// libKX720Reader.so.1 is not counted once per name.
bool IsElfFile(const fs::path& file)
{
    // rfind from position 0 can match only at the start, so it tests the prefix without searching
    // the whole file. The literal is split because E is a hex digit: "\x7fELF" would read \x7fE as
    // one escape.
    return fs::is_regular_file(fs::symlink_status(file)) && testsupport::ReadFile(file.string())
                                                                    .rfind("\x7f"
                                                                           "ELF",
                                                                           0) == 0;
}

// One staged tree serves the whole suite and is only read by the tests. What runs from an
// installation uses FCopy, which is new for each test because gtest builds a fixture object per
// test.
class InstalledTreeTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Stage = std::make_unique<testsupport::TTempDir>();
        // DESTDIR goes in front of the prefix, so the files land in the stage's usr/ while the
        // install prefix stays /usr.
        const auto run = RunProgram(CMAKE_COMMAND, {"--install", KX720_BUILD_DIR, "--prefix", "/usr"},
                                    {"DESTDIR=" + Stage->Dir()}, Stage->Dir());
        ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
        fs::remove(Stage->File("run-output.txt"));
    }
    static void TearDownTestSuite() { Stage.reset(); }

    static fs::path Usr() { return Stage->Path() / "usr"; }

    // The staged tree copied elsewhere, as an installation copied to another machine: its usr/.
    fs::path CopiedUsr()
    {
        // copy_symlinks keeps the library's links as links. Followed, each would become a file of
        // its own, and the loader would map libKX720Reader.so.1 instead of the
        // libKX720Reader.so.1.1.0 that the memory map is searched for. Call this once per test:
        // without an overwrite option, copying onto existing files throws.
        fs::copy(Usr(), FCopy.Path() / "usr", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        return FCopy.Path() / "usr";
    }
    // A data directory whose Option.ini puts the hand port on a free port; returns the port.
    static uint16_t DataDirOnFreePort(const testsupport::TTempDir& data)
    {
        const uint16_t port = testsupport::FreePort();
        testsupport::WriteFile(data.File("Option.ini"),
                               "[SysOption]\nHandPortNo=" + std::to_string(port) + "\n[Http]\nEnabled=0\n");
        return port;
    }

    static std::unique_ptr<testsupport::TTempDir> Stage;

private:
    testsupport::TTempDir FCopy;
};

std::unique_ptr<testsupport::TTempDir> InstalledTreeTest::Stage;

TEST_F(InstalledTreeTest, InstallsProgramsLibraryHeaderRuleUnitAndDesktopEntry)
{
    for (const std::string& file :
         Strings{"bin/kx720hand", "bin/kx720-virtual-reader", "bin/kx720-pms", LibDir + "/libKX720Reader.so.1",
                 LibDir + "/libKX720Reader.so", "include/kx720reader.h", "lib/udev/rules.d/60-kx720-reader.rules",
                 "lib/systemd/system/kx720hand.service", "lib/systemd/system/kx720hand@.service",
                 "share/applications/kx720hand.desktop", "share/icons/hicolor/scalable/apps/kx720hand.svg",
                 "share/locale/zh_CN/LC_MESSAGES/kx720hand.mo", LibDir + "/kx720hand/libkx720desk.so"})
        EXPECT_TRUE(fs::exists(Usr() / file)) << file;
    // read_symlink returns the link's text, not a resolved path. A bare file name keeps the link
    // valid wherever the tree is copied.
    EXPECT_EQ(fs::read_symlink(Usr() / LibDir / "libKX720Reader.so"), "libKX720Reader.so.1");

    const std::string unit = testsupport::ReadFile((Usr() / "lib/systemd/system/kx720hand.service").string());
    EXPECT_NE(unit.find("\nExecStart=/usr/bin/kx720hand --headless --data-dir /var/lib/kx720hand\n"), std::string::npos)
        << unit;
    // The newlines on both sides make it a whole line: "#Type=notify" or "Type=notify-reload"
    // would not match.
    EXPECT_NE(unit.find("\nType=notify\n"), std::string::npos);
    // One instance per reader: its own data directory, and otherwise the plain unit line for line.
    const std::string instances = testsupport::ReadFile((Usr() / "lib/systemd/system/kx720hand@.service").string());
    // systemd puts the instance name for %i: kx720hand@desk2 gets /var/lib/kx720hand/desk2.
    EXPECT_NE(instances.find("\nExecStart=/usr/bin/kx720hand --headless --data-dir /var/lib/kx720hand/%i\n"),
              std::string::npos)
        << instances;
    EXPECT_NE(instances.find("\nStateDirectory=kx720hand/%i\n"), std::string::npos);
    // Returns the text from [Service] to the end of the file, later sections included, without the
    // two settings that differ per instance. With no [Service] section, find gives npos and substr
    // throws, which fails the test.
    const auto serviceSection = [](const std::string& text) {
        std::string lines;
        std::istringstream in(text.substr(text.find("\n[Service]\n")));
        for (std::string line; std::getline(in, line);)
            if (!line.starts_with("ExecStart=") && !line.starts_with("StateDirectory="))
                lines += line + "\n";
        return lines;
    };
    EXPECT_EQ(serviceSection(instances), serviceSection(unit)) << "the same hardening";
    const std::string entry = testsupport::ReadFile((Usr() / "share/applications/kx720hand.desktop").string());
    EXPECT_NE(entry.find("\nExec=/usr/bin/kx720hand --user-data-dir\n"), std::string::npos) << entry;
    EXPECT_EQ(unit.find(KX720_BUILD_DIR), std::string::npos);
    EXPECT_EQ(entry.find(KX720_BUILD_DIR), std::string::npos);
}

TEST_F(InstalledTreeTest, NoInstalledElfFileNamesTheBuildDirectoryOrAnyAbsoluteRunPath)
{
    // readelf runs in a directory of its own, so nothing is written into the stage while it is
    // being walked.
    testsupport::TTempDir scratch;
    int elfFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Usr())) {
        if (!IsElfFile(entry.path()))
            continue;
        ++elfFiles;
        const auto run = RunProgram("/usr/bin/readelf", {"-d", entry.path().string()}, {}, scratch.Dir());
        ASSERT_EQ(run.ExitCode, 0) << run.Errors;
        EXPECT_EQ(run.Output.find(KX720_BUILD_DIR), std::string::npos) << entry.path() << '\n' << run.Output;
        // A file with neither tag passes: it has no run path at all.
        for (const std::string tag : {"(RPATH)", "(RUNPATH)"}) {
            const std::size_t at = run.Output.find(tag);
            if (at != std::string::npos) {
                // Nine characters from the bracket are exactly "[$ORIGIN/": a value of
                // [$ORIGIN/../lib] passes, [/usr/lib] does not.
                EXPECT_EQ(run.Output.substr(run.Output.find('[', at), 9), "[$ORIGIN/") << entry.path() << '\n'
                                                                                       << run.Output;
            }
        }
    }
    // Without the count, a walk that found no ELF file would pass. A newly installed program or
    // library has to be added here.
    EXPECT_EQ(elfFiles, 5) << "kx720hand, kx720-virtual-reader, kx720-pms, libKX720Reader.so.1, libkx720desk.so";
}

TEST_F(InstalledTreeTest, CopiedTreeAnswersReadHandThroughItsOwnLibrary)
{
    const fs::path usr = CopiedUsr();
    testsupport::TTempDir data;
    const uint16_t port = DataDirOnFreePort(data);
    const std::string socket = data.File("reader.sock");

    TChildProcess reader((usr / "bin/kx720-virtual-reader").string(), {"--socket", socket, "--tag", "3D2C1B0A"}, {},
                         data.File("reader.txt"));
    // The reader has to be listening before the program starts, or ReadHand could be asked while
    // there is no reader.
    ASSERT_TRUE(testsupport::WaitUntilFileHolds(data.File("reader.txt"), "virtual reader listening"));
    // The loader searches LD_LIBRARY_PATH before a RUNPATH, so a value from the caller's
    // environment could bring in another copy of the library.
    TChildProcess program((usr / "bin/kx720hand").string(), {"--headless", "--data-dir", data.Dir()},
                          {"KX720_VIRTUAL_READER=" + socket, "LD_LIBRARY_PATH="}, data.File("program.txt"));
    ASSERT_TRUE(testsupport::WaitUntilListening(port)) << testsupport::ReadFile(data.File("program.txt"));

    // The message ends with a NUL, which has to be appended: a std::string made from a literal
    // stops before it. HandNo is the tag's identity with its bytes reversed, 3D 2C 1B 0A giving 0A
    // 1B 2C 3D, and RequestID is empty because the request sent none.
    EXPECT_EQ(testsupport::Exchange(port, std::string("<Request type=\"ReadHand\"/>") + '\0'),
              std::string("<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>"
                          "读手牌卡成功</ResultMessage><HandNo>0A1B2C3D</HandNo></DoorResponse>") +
                  '\0');
    // Read while the program runs, since its /proc entry goes when it has ended. The map names the
    // file really loaded, with links resolved.
    const std::string maps = testsupport::ReadFile("/proc/" + std::to_string(program.Pid()) + "/maps");
    EXPECT_NE(maps.find((usr / LibDir / "libKX720Reader.so.1.1.0").string()), std::string::npos) << maps;
    EXPECT_EQ(maps.find(std::string(KX720_BUILD_DIR) + "/libKX720Reader"), std::string::npos) << maps;

    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(), 0);
}

TEST_F(InstalledTreeTest, CopiedTreeSpeaksChineseFromItsOwnCatalogue)
{
    const fs::path usr = CopiedUsr();
    const auto run = RunProgram((usr / "bin/kx720hand").string(), {"--bogus"},
                                testsupport::LocaleEnvironment({"LANG=zh_CN.UTF-8", "LD_LIBRARY_PATH="}),
                                usr.parent_path().string());
    EXPECT_EQ(run.ExitCode, 2);
    // Only the first line is compared. With no newline at all, npos + 1 wraps to 0, the substring
    // is empty and the comparison fails.
    EXPECT_EQ(run.Errors.substr(0, run.Errors.find('\n') + 1), "kx720hand: 未知参数：--bogus\n");
}

TEST_F(InstalledTreeTest, CopiedTreeOpensTheWindowFromItsOwnPlugIn)
{
    const fs::path usr = CopiedUsr();
    testsupport::TTempDir data;
    const uint16_t port = DataDirOnFreePort(data);

    // Without --headless the program opens its window, which Qt's offscreen platform does without
    // a display. No reader is started on the socket, so the port has to open without one.
    TChildProcess program((usr / "bin/kx720hand").string(), {"--data-dir", data.Dir()},
                          {"KX720_VIRTUAL_READER=" + data.File("no-reader.sock"), "QT_QPA_PLATFORM=offscreen"},
                          data.File("program.txt"));
    // The window starts the server once it is created.
    ASSERT_TRUE(testsupport::WaitUntilListening(port)) << testsupport::ReadFile(data.File("program.txt"));
    const std::string maps = testsupport::ReadFile("/proc/" + std::to_string(program.Pid()) + "/maps");
    // The plug-in must come from the copy's own kx720hand directory; the next check rules out the
    // one in the build directory.
    EXPECT_NE(maps.find((usr / LibDir / "kx720hand/libkx720desk.so").string()), std::string::npos) << maps;
    EXPECT_EQ(maps.find(std::string(KX720_BUILD_DIR) + "/libkx720desk"), std::string::npos) << maps;

    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(), 0);
}

}  // namespace
