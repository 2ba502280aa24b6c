// The register as the PMS meets it: over TCP on 127.0.0.1, each operation leaves a row, and a store that
// refuses writes changes nothing of the answer.
#include <gtest/gtest.h>

#include <string>

#include "admin/LogFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "hand/HandKindUnit.h"
#include "register/HandRegisterStoreUnit.h"
#include "host/InterfaceServerUnit.h"
#include "interface/GlobalsUnit.h"
#include "tests/support/FakeHand.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using namespace std::string_literals;

const std::string ReadResponse = "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                                 "<ResultMessage>读手牌卡成功</ResultMessage><HandNo>0A1B2C3D</HandNo></DoorResponse>";

class HandRegisterWireTest : public testing::Test {
protected:
    void SetUp() override
    {
        Options.HandPortNo = 0;  // any free port
        SysOption = &Options;
        LogFile = &Log;
        Hand = &Device;
        InterfaceKind = ikHand;
    }

    // The server with a register on connection, from a peer other than 127.0.0.1.
    std::string Exchange(const std::string& connection, const std::string& request)
    {
        THandRegisterStore handRegister(connection, THandRegisterStore::JournalFileFor(Dir.Dir()), "desk-1", 0);
        handRegister.Open();
        HandRegister = &handRegister;
        TInterfaceServer server([](const std::string&) {});
        server.StartServer();
        const std::string answer = testsupport::Exchange(server.LocalPort(), request + '\0', "127.0.0.7");
        server.StopServer();
        // Tried in the store now rather than by the register's thread a moment later, so a refusal is counted.
        handRegister.Flush();
        Rows = handRegister.Rows({});
        Failures = handRegister.WriteFailures();
        HandRegister = nullptr;
        return answer;
    }

    testsupport::TProcessWideValues SavedGlobals;  // first: restores what the test set, however it ends
    testsupport::TTempDir Dir;
    TSysOption Options{Dir.File("Option.ini")};
    TLogFile Log{Dir.File("20260101.LOG"), Options};
    testsupport::TFakeHand Device;
    std::vector<THandRegisterRow> Rows;
    uint64_t Failures = 0;
};

TEST_F(HandRegisterWireTest, AReadLeavesARowWithThePeerAndTheRequestId)
{
    const std::string connection = TRecordStore::ConnectionFor("", Dir.Dir());
    Exchange(connection, "<Request type=\"ReadHand\"><RequestID>R-42</RequestID></Request>");
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0].Operation, "ReadHand");
    EXPECT_EQ(Rows[0].Peer, "127.0.0.7");
    EXPECT_EQ(Rows[0].RequestId, "R-42");
    EXPECT_EQ(Rows[0].HandNo, "0A1B2C3D");
    EXPECT_TRUE(Rows[0].Ok);
}

TEST_F(HandRegisterWireTest, AStoreRefusingWritesLeavesTheAnswerAsItIs)
{
    const std::string connection = TRecordStore::ConnectionFor("", Dir.Dir());
    // The table exists; then the store is opened read-only.
    THandRegisterStore(connection, THandRegisterStore::JournalFileFor(Dir.Dir()), "desk-1", 0).Open();
    EXPECT_EQ(Exchange(connection + " readonly=1", "<Request type=\"ReadHand\"/>"), ReadResponse + '\0');
    EXPECT_EQ(Failures, 1u);
}

}  // namespace
