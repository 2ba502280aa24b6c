// One desk machine with several readers (an emulated desk under umockdev, which the program started here sees
// too): kx720hand --list-readers names each reader and the instance that claims it, --check names a chosen reader
// that is missing, and one --headless instance per reader serves only its own reader's tag, after a re-plug
// into the same port too, and no reader plugged into another port.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatedHidDesk.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using testsupport::TChildProcess;
using Strings = std::vector<std::string>;

kx720::VirtualTag TagWithId(uint8_t first)
{
    kx720::VirtualTag tag;
    tag.tagId = {first, 0, 0, 0};
    return tag;
}

// Readers on ports 1-1 (tag 11), 1-2 (tag 22, serial KX0002) and 1-3 (tag 33) beside a keyboard, and the data
// directories desk1 and desk2 of a server directory, choosing usb:1-1 and serial:KX0002.
class ReaderInstancesProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        Desk.AddOtherHid(0, 0x046D, 0xC31C);
        Desk.AddReaderOnPort(1, "1-1").PlaceTag(TagWithId(0x11));
        Desk.AddReaderOnPort(2, "1-2", "KX0002").PlaceTag(TagWithId(0x22));
        Desk.AddReaderOnPort(3, "1-3").PlaceTag(TagWithId(0x33));
        MakeInstance("desk1", "usb:1-1", Ports[0]);
        MakeInstance("desk2", "serial:KX0002", Ports[1]);
    }
    void TearDown() override
    {
        for (std::unique_ptr<TChildProcess>& program : Programs) {
            program->Signal(SIGTERM);
            EXPECT_EQ(program->WaitForExit(), 0);
        }
    }
    void MakeInstance(const std::string& name, const std::string& device, uint16_t port)
    {
        std::filesystem::create_directory(Root.Path() / name);
        testsupport::WriteFile(Root.File(name + "/Option.ini"),
                               "[SysOption]\r\nHandPortNo=" + std::to_string(port) +
                                   "\r\n[Http]\r\nEnabled=0\r\n[Reader]\r\nDevice=" + device + "\r\n");
    }
    testsupport::TProgramRun Run(const Strings& arguments)
    {
        return testsupport::RunProgram(KX720HAND_EXECUTABLE, arguments, {"LANGUAGE=en", "LC_ALL=C.UTF-8"},
                                       Scratch.Dir());
    }
    void StartInstance(const std::string& name, uint16_t port)
    {
        Programs.push_back(std::make_unique<TChildProcess>(KX720HAND_EXECUTABLE,
                                                           Strings{"--headless", "--data-dir", Root.File(name) + "/"},
                                                           Strings{}, Root.File(name + ".txt")));
        ASSERT_TRUE(testsupport::WaitUntilListening(port)) << testsupport::ReadFile(Root.File(name + ".txt"));
    }
    // The hand number a ReadHand on port answers, or its result code when that is not 200.
    static std::string ReadHand(uint16_t port)
    {
        const std::string answer = testsupport::Exchange(port, std::string("<Request type=\"ReadHand\"/>") + '\0');
        const auto field = [&](const std::string& name) {
            const size_t start = answer.find("<" + name + ">") + name.size() + 2;
            return answer.substr(start, answer.find("</" + name + ">") - start);
        };
        return field("ResultCode") == "200" ? field("HandNo") : "code " + field("ResultCode");
    }

    kx720::EmulatedHidDesk Desk;
    testsupport::TTempDir Root;
    testsupport::TTempDir Scratch;
    const uint16_t Ports[2] = {testsupport::FreePort(), testsupport::FreePort()};
    std::vector<std::unique_ptr<TChildProcess>> Programs;
};

TEST_F(ReaderInstancesProcessTest, ListReadersNamesEachReaderItsNodeAndTheInstanceClaimingIt)
{
    MakeInstance("desk3", "usb:1-4", testsupport::FreePort());
    const testsupport::TProgramRun run = Run({"--list-readers", "--data-dir", Root.Dir()});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(run.Output, "usb:1-1  " + Desk.NodeAt(1) + "  claimed by " + Root.Dir() + "desk1/\n" +
                              "usb:1-2, serial:KX0002  " + Desk.NodeAt(2) + "  claimed by " + Root.Dir() + "desk2/\n" +
                              "usb:1-3  " + Desk.NodeAt(3) + "  unclaimed\n" + "no reader on usb:1-4 for " +
                              Root.Dir() + "desk3/\n");

    const testsupport::TProgramRun check = Run({"--check", "--data-dir", Root.File("desk3")});
    EXPECT_EQ(check.ExitCode, 1);
    EXPECT_NE(check.Output.find("FAIL  no reader on usb:1-4; present: usb:1-1, usb:1-2, usb:1-3\n"), std::string::npos)
        << check.Output;
}

TEST_F(ReaderInstancesProcessTest, EachInstanceServesOnlyItsReaderAlsoAfterAReplugIntoTheSamePort)
{
    StartInstance("desk1", Ports[0]);
    StartInstance("desk2", Ports[1]);
    EXPECT_EQ(ReadHand(Ports[0]), "00000011");
    EXPECT_EQ(ReadHand(Ports[1]), "00000022");

    Desk.Unplug(2);
    EXPECT_EQ(ReadHand(Ports[1]), "code 500") << "no other reader is taken while this one is gone";
    Desk.Replug(2).PlaceTag(TagWithId(0x22));
    EXPECT_EQ(ReadHand(Ports[1]), "00000022") << "taken again without a restart";

    // Into the port of nobody's reader: the serial number still names it. A reader chosen by port is not
    // followed into another port: desk1's reader, moved from 1-1 to 1-4, is unclaimed.
    Desk.Unplug(1);
    Desk.ReplugInto(1, "1-4").PlaceTag(TagWithId(0x11));
    EXPECT_EQ(ReadHand(Ports[0]), "code 500");
    EXPECT_EQ(ReadHand(Ports[1]), "00000022");
    const testsupport::TProgramRun run = Run({"--list-readers", "--data-dir", Root.Dir()});
    EXPECT_NE(run.Output.find("usb:1-4  " + Desk.NodeAt(1) + "  unclaimed\n"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("no reader on usb:1-1 for " + Root.Dir() + "desk1/\n"), std::string::npos) << run.Output;
}

}  // namespace
