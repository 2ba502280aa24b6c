// kx720-pms against the real kx720hand and a virtual reader, a server that never answers, and nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using testsupport::TChildProcess;
using Strings = std::vector<std::string>;

class PmsClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::WriteFile(Dir.File("Option.ini"), "[SysOption]\nHandPortNo=" + std::to_string(Port) + "\n");
        Reader = std::make_unique<TChildProcess>(VIRTUAL_READER_EXECUTABLE,
                                                 Strings{"--socket", ReaderSocket, "--tag", "3D2C1B0A"}, Strings{},
                                                 Dir.File("reader.txt"));
        ASSERT_TRUE(testsupport::WaitUntilFileHolds(Dir.File("reader.txt"), "virtual reader listening"));
        Program =
            std::make_unique<TChildProcess>(KX720HAND_EXECUTABLE, Strings{"--headless", "--data-dir", Dir.Dir()},
                                            Strings{"KX720_VIRTUAL_READER=" + ReaderSocket}, Dir.File("program.txt"));
        ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << testsupport::ReadFile(Dir.File("program.txt"));
    }

    void TearDown() override
    {
        Program->Signal(SIGTERM);
        EXPECT_EQ(Program->WaitForExit(), 0);
    }

    testsupport::TProgramRun Pms(Strings arguments)
    {
        return testsupport::RunProgram(PMS_CLIENT_EXECUTABLE, arguments, {}, Scratch.Dir());
    }

    Strings WithPort(Strings arguments) const
    {
        arguments.push_back("--port");
        arguments.push_back(std::to_string(Port));
        return arguments;
    }

    testsupport::TTempDir Dir;
    testsupport::TTempDir Scratch;
    const uint16_t Port = testsupport::FreePort();
    const std::string ReaderSocket = Dir.File("reader.sock");
    std::unique_ptr<TChildProcess> Reader;
    std::unique_ptr<TChildProcess> Program;
};

struct TOperationCase {
    const char* Operation;
    int ExitCode;
    const char* Output;
};

TEST_F(PmsClientTest, EachOperationPrintsTheAnswerAndExitsByResult)
{
    for (const TOperationCase& step : {
             TOperationCase{"issue", 0, "ResultCode: 200\nResultMessage: 写手牌卡成功\nHandNo: 0A1B2C3D\n"},
             TOperationCase{"read", 0, "ResultCode: 200\nResultMessage: 读手牌卡成功\nHandNo: 0A1B2C3D\n"},
             TOperationCase{"erase", 0, "ResultCode: 200\nResultMessage: 注销手牌成功 \nHandNo: 0A1B2C3D\n"},
         }) {
        const auto run = Pms(WithPort({step.Operation}));
        EXPECT_EQ(run.ExitCode, step.ExitCode) << step.Operation << run.Errors;
        EXPECT_EQ(run.Output, step.Output) << step.Operation;
        EXPECT_EQ(run.Errors, "") << step.Operation;
    }
}

TEST_F(PmsClientTest, FailedOperationExitsWithOneAndRawPrintsTheResponseAsReceived)
{
    Reader.reset();  // the server stays, the reader goes
    const auto run = Pms(WithPort({"read"}));
    EXPECT_EQ(run.ExitCode, 1) << run.Errors;
    EXPECT_EQ(run.Output, "ResultCode: 500\nResultMessage: 读手牌卡失败\nHandNo: \n");

    const auto raw = Pms(WithPort({"--raw", "read"}));
    EXPECT_EQ(raw.ExitCode, 1);
    EXPECT_EQ(raw.Output, "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>读手牌卡失败"
                          "</ResultMessage><HandNo></HandNo></DoorResponse>\n");
}

struct TNoAnswerCase {
    const char* Name;
    bool Listening;
    const char* Reason;
};

class PmsClientNoAnswerTest : public testing::TestWithParam<TNoAnswerCase> {};

TEST_P(PmsClientNoAnswerTest, ExitsWithTwoAndTheReasonOnStandardError)
{
    testsupport::TTempDir scratch;
    // A listener that never accepts still completes connections through its backlog, and never answers.
    std::unique_ptr<testsupport::TPortBlocker> silent;
    uint16_t port = testsupport::FreePort();
    if (GetParam().Listening) {
        silent = std::make_unique<testsupport::TPortBlocker>();
        port = silent->Port();
    }
    const auto run = testsupport::RunProgram(
        PMS_CLIENT_EXECUTABLE, {"read", "--port", std::to_string(port), "--timeout", "1"}, {}, scratch.Dir());
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(run.Errors, "kx720-pms: 127.0.0.1:" + std::to_string(port) + ": " + GetParam().Reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, PmsClientNoAnswerTest,
                         testing::Values(TNoAnswerCase{"SilentServer", true, "no answer within the time limit"},
                                         TNoAnswerCase{"NothingListening", false, "Connection refused"}),
                         [](const testing::TestParamInfo<TNoAnswerCase>& info) { return info.param.Name; });

TEST(PmsClientUsageTest, RefusesUnknownOperationsAndBadNumbers)
{
    testsupport::TTempDir scratch;
    for (const Strings& arguments : {Strings{}, Strings{"readhand"}, Strings{"read", "--port", "abc"},
                                     Strings{"read", "--timeout", "0"}, Strings{"read", "erase"}}) {
        const auto run = testsupport::RunProgram(PMS_CLIENT_EXECUTABLE, arguments, {}, scratch.Dir());
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_NE(run.Errors.find("Usage: kx720-pms"), std::string::npos);
    }
}

}  // namespace
