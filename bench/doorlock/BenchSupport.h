#pragma once
// What both door-lock measurements share: a door-lock device that always succeeds, a peer that keeps
// nothing, the IssueCard request, and a scratch directory on the disk being measured.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "doorlock/BaseDoorlockUnit.h"
#include "interface/PeerConnectionUnit.h"
#include "tests/support/TempDir.h"

namespace doorlockbench {

class TInstantDoorlock : public TBaseDoorlock {
public:
    void ShowOptionDialog() override {}
    bool OpenPort() override { return true; }
    void Beep() override {}
    bool ClosePort() override { return true; }
    bool IssueCard(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&,
                   double, double, double, double, bool, int64_t& cardNo) override
    {
        cardNo = ++FIssued;
        return true;
    }
    bool ReadCard(int64_t&) override { return false; }
    bool EraseCard() override { return false; }

private:
    int64_t FIssued = 0;
};

class TDiscardingPeer : public TPeerConnection {
public:
    void WriteBytes(std::string_view) override {}
};

// A new card (not a copy) for room 000101; registerId tells issues apart.
inline std::string IssueRequest(const std::string& registerId)
{
    return "<Request type=\"IssueCard\"><Id>0</Id><RegisterId>" + registerId +
           "</RegisterId><Building>00</Building><Floor>01</Floor><Room>01</Room><Guest>Bench</Guest>"
           "<InDate>2008-05-12</InDate><InTime>14:00:00</InTime><OutDate>2008-05-14</OutDate>"
           "<OutTime>12:00:00</OutTime><Copy>0</Copy></Request>";
}

// A fresh directory under KX720_BENCH_DIR (default: the current directory, so the database sits on the
// disk being measured rather than in memory); removed with its contents.
class TScratchDir : public testsupport::TTempDir {
public:
    TScratchDir()
        : TTempDir(BenchDirectory())
    {
    }

private:
    static std::filesystem::path BenchDirectory()
    {
        const char* base = getenv("KX720_BENCH_DIR");
        return base ? base : ".";
    }
};

}  // namespace doorlockbench
