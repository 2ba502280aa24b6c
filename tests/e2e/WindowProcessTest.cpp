// The real kx720hand window on an X server of the test's own (Xvfb), read as the window system shows it:
// titles through _NET_WM_NAME (xprop), places through xdotool, keys typed as an operator types them.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;

// An X server on a display number it picks itself; ended with the object.
class TVirtualDisplay {
public:
    explicit TVirtualDisplay(const testsupport::TTempDir& dir)
        : FNumberFile(dir.File("display.txt"))
        , FServer("/usr/bin/Xvfb",
                  {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                   std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24"},
                  {}, FNumberFile, dir.File("xvfb.log"))
    {
    }
    // ":N" once the server is ready; "" when it did not start.
    std::string Name()
    {
        if (!testsupport::WaitUntilFileHolds(FNumberFile, "\n"))
            return "";
        const std::string number = testsupport::ReadFile(FNumberFile);
        return ":" + number.substr(0, number.find('\n'));
    }

private:
    std::string FNumberFile;
    testsupport::TChildProcess FServer;
};

class WindowProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        Display = Xvfb.Name();
        ASSERT_FALSE(Display.empty()) << testsupport::ReadFile(Dir.File("xvfb.log"));
        Port = testsupport::FreePort();
        testsupport::WriteFile(Dir.File("Option.ini"),
                               "[SysOption]\r\nHandPortNo=" + std::to_string(Port) + "\r\n[Http]\r\nEnabled=0\r\n");
        Program.emplace(KX720HAND_EXECUTABLE, std::vector<std::string>{"--data-dir", Dir.Dir()},
                        std::vector<std::string>{"DISPLAY=" + Display, "QT_QPA_PLATFORM=xcb",
                                                 "KX720_VIRTUAL_READER=" + Dir.File("no-reader.sock")},
                        Dir.File("program.txt"));
        ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << testsupport::ReadFile(Dir.File("program.txt"));
    }
    void TearDown() override
    {
        if (Program) {
            Program->Signal(SIGTERM);  // ends the window without the password
            EXPECT_EQ(Program->WaitForExit(), 0);
        }
    }

    // What an X tool prints on its standard output.
    std::string Tool(const std::string& program, const std::vector<std::string>& arguments)
    {
        const std::string output = Dir.File("tool.txt");
        testsupport::TChildProcess tool(program, arguments, {"DISPLAY=" + Display}, output, Dir.File("tool-err.txt"));
        tool.WaitForExit();
        return testsupport::ReadFile(output);
    }

    // The id of the only window whose title is exactly title, waiting until it is shown; "" after the guard.
    std::string WindowTitled(const std::string& title)
    {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::ProcessGuard;
        do {
            const std::string ids = Tool("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
            if (!ids.empty())
                return ids.substr(0, ids.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return "";
    }

    // The title the window system shows for the window.
    std::string ShownTitle(const std::string& window)
    {
        return Tool("/usr/bin/xprop", {"-id", window, "_NET_WM_NAME"});
    }

    static std::string NetWmName(const std::string& title) { return "_NET_WM_NAME(UTF8_STRING) = \"" + title + "\"\n"; }

    void TypeInto(const std::string& window, const std::vector<std::string>& keys)
    {
        Tool("/usr/bin/xdotool", {"windowfocus", "--sync", window});
        std::vector<std::string> arguments{"key", "--delay", "50"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        Tool("/usr/bin/xdotool", arguments);
    }

    testsupport::TTempDir Dir;
    TVirtualDisplay Xvfb{Dir};
    std::string Display;
    uint16_t Port = 0;
    std::optional<testsupport::TChildProcess> Program;
};

TEST_F(WindowProcessTest, MainWindowShowsItsTitleAloneCentredOnTheScreen)
{
    const std::string window = WindowTitled("星桥云手牌接口");
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(ShownTitle(window), NetWmName("星桥云手牌接口"));
    const std::string geometry = Tool("/usr/bin/xdotool", {"getwindowgeometry", "--shell", window});
    int x = -1, y = -1, width = 0, height = 0;
    for (const char* field : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
        const size_t at = geometry.find(std::string("\n") + field);
        ASSERT_NE(at, std::string::npos) << geometry;
        const int value = std::stoi(geometry.substr(at + 1 + std::string(field).size()));
        (field[0] == 'X' ? x : field[0] == 'Y' ? y : field[0] == 'W' ? width : height) = value;
    }
    EXPECT_EQ(width, 857);
    EXPECT_NEAR(x, (ScreenWidth - width) / 2, 1);
    EXPECT_NEAR(y, (ScreenHeight - height) / 2, 1);
}

TEST_F(WindowProcessTest, PasswordPromptAndMessageBoxCarryTheirOwnTitlesOnly)
{
    const std::string window = WindowTitled("星桥云手牌接口");
    ASSERT_FALSE(window.empty());
    TypeInto(window, {"alt+f", "x"});  // 文件(&F) → 退出(&X)
    const std::string prompt = WindowTitled("请输入管理员密码");
    ASSERT_FALSE(prompt.empty()) << "no window titled 请输入管理员密码 alone";
    EXPECT_EQ(ShownTitle(prompt), NetWmName("请输入管理员密码"));
    TypeInto(prompt, {"w", "r", "o", "n", "g", "Return"});
    const std::string box = WindowTitled("提示");
    ASSERT_FALSE(box.empty()) << "no window titled 提示 alone";
    EXPECT_EQ(ShownTitle(box), NetWmName("提示"));
}

}  // namespace
