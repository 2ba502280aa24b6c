#pragma once
// Every process-wide value of the program, saved when this is made and put back when it goes, however
// the test ends: a fixture holds one as its first member (made before SetUp, gone after TearDown and
// after the objects the values pointed to), a plain test as its first local.

#include <atomic>
#include <cstdint>

#include "admin/LogFileUnit.h"
#include "admin/ServerOptionUnit.h"
#include "admin/SysOptionUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "hand/BaseHandUnit.h"
#include "hand/HandOptionUnit.h"
#include "interface/GlobalsUnit.h"
#include "member/BaseMemberUnit.h"
#include "police/BasePoliceUnit.h"

namespace testsupport {

class TProcessWideValues {
public:
    TProcessWideValues() = default;
    TProcessWideValues(const TProcessWideValues&) = delete;
    TProcessWideValues& operator=(const TProcessWideValues&) = delete;
    ~TProcessWideValues()
    {
        InterfaceKind = FInterfaceKind;
        KeepConnection = FKeepConnection;
        SysOption = FSysOption;
        ServerOption = FServerOption;
        Option = FOption;
        LogFile = FLogFile;
        DoorlockRecordManager = FDoorlockRecordManager;
        Hand = FHand;
        Doorlock = FDoorlock;
        Member = FMember;
        Police = FPolice;
    }

private:
    const int32_t FInterfaceKind = InterfaceKind;
    const bool FKeepConnection = KeepConnection;
    TSysOption* const FSysOption = SysOption;
    TServerOption* const FServerOption = ServerOption;
    TOption* const FOption = Option;
    TLogFile* const FLogFile = LogFile;
    TDoorlockRecordManager* const FDoorlockRecordManager = DoorlockRecordManager;
    TBaseHand* const FHand = Hand;
    TBaseDoorlock* const FDoorlock = Doorlock;
    TBaseMember* const FMember = Member;
    TBasePolice* const FPolice = Police;
};

}  // namespace testsupport
