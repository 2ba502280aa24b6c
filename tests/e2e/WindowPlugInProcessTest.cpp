// Qt is loaded only for the window, from its plug-in: the server and the short commands run without it,
// and a window asked for without its plug-in ends with one line that says what to install.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunProgram;
using Strings = std::vector<std::string>;

// No reader: a virtual reader socket that nobody serves, whatever hardware is attached.
std::string NoReader(const testsupport::TTempDir& dir)
{
    return "KX720_VIRTUAL_READER=" + dir.File("no-reader.sock");
}

TEST(WindowPlugInProcessTest, HeadlessServerMapsNoQtLibrary)
{
    testsupport::TTempDir dir;
    const uint16_t port = testsupport::FreePort();
    testsupport::WriteFile(dir.File("Option.ini"),
                           "[SysOption]\nHandPortNo=" + std::to_string(port) + "\n[Http]\nEnabled=0\n");
    // A display is there: --headless alone keeps the window, and Qt, away.
    testsupport::TChildProcess program(KX720HAND_EXECUTABLE, {"--headless", "--data-dir", dir.Dir()},
                                       {NoReader(dir), "QT_QPA_PLATFORM=offscreen"}, dir.File("program.txt"));
    ASSERT_TRUE(testsupport::WaitUntilListening(port)) << testsupport::ReadFile(dir.File("program.txt"));

    const std::string maps = testsupport::ReadFile("/proc/" + std::to_string(program.Pid()) + "/maps");
    EXPECT_EQ(maps.find("libQt"), std::string::npos) << maps;
    EXPECT_EQ(maps.find("libkx720desk"), std::string::npos) << maps;
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(), 0);
}

// The commands that end by themselves, each with every shared object the loader opened for it.
class ShortCommandTest : public testing::TestWithParam<Strings> {};

TEST_P(ShortCommandTest, LoadsNoQtLibrary)
{
    testsupport::TTempDir dir;
    testsupport::WriteFile(dir.File("Option.ini"),
                           "[SysOption]\nHandPortNo=" + std::to_string(testsupport::FreePort()) +
                               "\n[Http]\nEnabled=0\n");
    Strings arguments = GetParam();
    arguments.insert(arguments.end(), {"--data-dir", dir.Dir()});
    // The loader names every object it opens, in a file per process; the window plug-in would bring Qt.
    const auto run = RunProgram(
        KX720HAND_EXECUTABLE, arguments,
        {NoReader(dir), "QT_QPA_PLATFORM=offscreen", "LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + dir.File("loader")},
        dir.Dir());
    ASSERT_TRUE(run.ExitCode.has_value());
    std::string opened;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        if (entry.path().filename().string().rfind("loader.", 0) == 0)
            opened += testsupport::ReadFile(entry.path().string());
    ASSERT_NE(opened.find("libKX720Reader.so.1"), std::string::npos) << "the loader's trace is empty";
    EXPECT_EQ(opened.find("libQt"), std::string::npos) << opened;
    EXPECT_EQ(opened.find("libkx720desk"), std::string::npos) << opened;
}

INSTANTIATE_TEST_SUITE_P(Table, ShortCommandTest,
                         testing::Values(Strings{"--check"}, Strings{"--help"}, Strings{"--version"}),
                         testsupport::NamedBy([](const Strings& arguments) { return testsupport::Joined(arguments); }));

// The program as it would run from an installation that lacks the plug-in or holds a damaged one: a copy of
// the executable and of its reader library alone in a directory.
class MissingPlugInTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::copy_file(KX720HAND_EXECUTABLE, Program());
        fs::copy_file(KX720_READER_LIBRARY, Tree.File(KX720_READER_SONAME));
    }

    std::string Program() const { return Tree.File("kx720hand"); }

    // The window asked for, with a display there.
    testsupport::TProgramRun RunWindow() const
    {
        return RunProgram(Program(), {"--data-dir", Data.Dir()}, {NoReader(Data), "QT_QPA_PLATFORM=offscreen"},
                          Data.Dir());
    }

    testsupport::TTempDir Tree;
    testsupport::TTempDir Data;
};

const std::string MissingLineBegins =
    "kx720hand: the window cannot be loaded (install the package kx720hand-desk, or run with --headless): ";

TEST_F(MissingPlugInTest, WindowWithoutPlugInSaysWhatToInstallInOneLineAndExits3)
{
    const auto run = RunWindow();
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Output, "");
    ASSERT_EQ(run.Errors.substr(0, MissingLineBegins.size()), MissingLineBegins) << run.Errors;
    EXPECT_NE(run.Errors.find("libkx720desk.so: cannot open shared object file"), std::string::npos) << run.Errors;
    EXPECT_EQ(run.Errors.find('\n'), run.Errors.size() - 1) << run.Errors;
    // Nothing was served instead: the server never started, so no day log was begun.
    for (const auto& entry : fs::directory_iterator(Data.Path()))
        EXPECT_NE(entry.path().extension(), ".LOG") << entry.path();
}

TEST_F(MissingPlugInTest, DamagedPlugInIsReportedWithTheLoadersReason)
{
    testsupport::WriteFile(Tree.File("libkx720desk.so"), "not a shared object\n");
    const auto run = RunWindow();
    EXPECT_EQ(run.ExitCode, 3);
    ASSERT_EQ(run.Errors.substr(0, MissingLineBegins.size()), MissingLineBegins) << run.Errors;
    EXPECT_NE(run.Errors.find(Tree.File("libkx720desk.so")), std::string::npos) << run.Errors;
    EXPECT_EQ(run.Errors.find('\n'), run.Errors.size() - 1) << run.Errors;
}

TEST_F(MissingPlugInTest, ServerRunsWithoutPlugIn)
{
    const uint16_t port = testsupport::FreePort();
    testsupport::WriteFile(Data.File("Option.ini"),
                           "[SysOption]\nHandPortNo=" + std::to_string(port) + "\n[Http]\nEnabled=0\n");
    testsupport::TChildProcess program(Program(), {"--headless", "--data-dir", Data.Dir()}, {NoReader(Data)},
                                       Data.File("program.txt"));
    ASSERT_TRUE(testsupport::WaitUntilListening(port)) << testsupport::ReadFile(Data.File("program.txt"));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(), 0);
}

}  // namespace
