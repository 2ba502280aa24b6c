#pragma once
// Every process-wide value of the program, saved when this is made and put back when it goes, however
// the test ends: a fixture holds one as its first member (made before SetUp, gone after TearDown and
// after the objects the values pointed to), a plain test as its first local. Each kind's device is reached
// through the kind's descriptor, so a new kind needs no line here. The CTest ProcessWideValuesCovered fails
// when a process-wide value of the program is named neither here nor in a kind's device slot.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "admin/KindTitleUnit.h"
#include "admin/LogFileUnit.h"
#include "admin/ServerOptionUnit.h"
#include "admin/SysOptionUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "hand/HandOperationUnit.h"
#include "hand/HandOptionUnit.h"
#include "register/HandRegisterUnit.h"
#include "hand/HandRepeatUnit.h"
#include "hand/ReaderOptionUnit.h"
#include "host/ProgramKindsUnit.h"
#include "interface/GlobalsUnit.h"
#include "interface/RecordStoreUnit.h"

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
        ServerStopping = FServerStopping;
        KindTitle = FKindTitle;
        SysOption = FSysOption;
        ServerOption = FServerOption;
        Option = FOption;
        ReaderOption = FReaderOption;
        LogFile = FLogFile;
        DoorlockRecordManager = FDoorlockRecordManager;
        HandRegister = FHandRegister;
        SetWaitRetryInterval(FWaitRetryInterval);
        SetWaitForTagCeiling(FWaitForTagCeiling);
        HandRepeat = FHandRepeat;
        TRecordStore::SetStatementDeadline(FStatementDeadline);
        for (const auto& [slot, device] : FDevices)
            slot->Put(device);
    }

private:
    using TSavedDevice = std::pair<const TKindDeviceSlot*, TKindDevice*>;

    static std::vector<TSavedDevice> SavedDevices()
    {
        std::vector<TSavedDevice> devices;
        for (const TKindDescriptor* kind : ProgramKinds())
            devices.emplace_back(&kind->Device, kind->Device.Get());
        return devices;
    }

    const int32_t FInterfaceKind = InterfaceKind;
    const bool FKeepConnection = KeepConnection;
    const bool FServerStopping = ServerStopping;
    const std::string FKindTitle = KindTitle;
    TSysOption* const FSysOption = SysOption;
    TServerOption* const FServerOption = ServerOption;
    TOption* const FOption = Option;
    TReaderOption* const FReaderOption = ReaderOption;
    TLogFile* const FLogFile = LogFile;
    TDoorlockRecordManager* const FDoorlockRecordManager = DoorlockRecordManager;
    THandRegister* const FHandRegister = HandRegister;
    // RetryIntervalMs of hand/HandOperationUnit.cpp, reached through its accessors.
    const std::chrono::milliseconds FWaitRetryInterval = WaitRetryInterval();
    // WaitCeilingMs of hand/HandOperationUnit.cpp, likewise.
    const std::chrono::milliseconds FWaitForTagCeiling = WaitForTagCeiling();
    THandRepeat* const FHandRepeat = HandRepeat;
    // StatementDeadlineMs of interface/RecordStoreUnit.cpp, reached through its accessors.
    const std::chrono::milliseconds FStatementDeadline = TRecordStore::StatementDeadline();
    const std::vector<TSavedDevice> FDevices = SavedDevices();
};

}  // namespace testsupport
