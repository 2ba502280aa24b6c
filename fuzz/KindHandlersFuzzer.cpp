// The handlers of every kind of the program but hand (HandRequestFuzzer's), on fake devices where the
// tests have one (door-lock, member, police) and with no device otherwise, with the door-lock record store
// on an in-memory SQLite database. Byte 0 picks the setting; the bytes after it are what the PMS sent.
//   bits 0-1, then 6-7 as the higher bits: the kind, by its place among those kinds (in the program's
//   order: 0 door-lock, 1 police, 2 member), counted round   bit 2: the device fails
//   bit 3: UseNativeDoorlockDb   bit 4: SaveDoorlockRecord   bit 5: the police device holds no guest
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "admin/LogFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "fuzz/AnswerCheck.h"
#include "hand/HandKindUnit.h"
#include "host/ProgramKindsUnit.h"
#include "interface/GlobalsUnit.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/ProcessWideValues.h"

namespace {

// The process-wide services the handlers reach; the log is written in full, into /dev/null.
struct TServices {
    TServices()
    {
        SysOption = &Options;
        LogFile = &Log;
        RecordStore.Open();
        DoorlockRecordManager = &RecordStore;
    }
    TSysOption Options{"/dev/null"};
    TLogFile Log{"/dev/null", Options};
    TDoorlockRecordManager RecordStore{"sqlite3://db=:memory:"};
};

// A guest whose texts hold what the answer must escape.
std::shared_ptr<const TGuestInfo> Guest()
{
    TGuestInfo guest{
        "0101", "2026-01-01 12:00:00", "",          "110101199001011234", "张三 <&> Co", "中国", "1", "", "CN",
        "11",   "北京 & \"x\"",        "1990-01-01"};
    return std::make_shared<const TGuestInfo>(std::move(guest));
}

// One fresh fake device of each kind that has one, per input, as they record their calls.
struct TDevices {
    explicit TDevices(uint8_t setting)
    {
        const bool succeeds = (setting & 0x04) == 0;
        Fakes.Doorlock.Succeeds = succeeds;
        Fakes.Member.Succeeds = succeeds;
        Fakes.Member.GuestName = "李四 <&>";
        if ((setting & 0x20) == 0)
            Fakes.Police.Guest = Guest();
    }
    testsupport::TProcessWideValues RestoredOnExit;  // first: the values go back after the devices
    testsupport::TInstalledFakeDevices Fakes;
};

// The kinds fuzzed here, in the program's order.
std::vector<int32_t> FuzzedKinds()
{
    std::vector<int32_t> kinds;
    for (const TKindDescriptor* kind : ProgramKinds())
        if (kind->Kind != ikHand)
            kinds.push_back(kind->Kind);
    return kinds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TServices services;
    static const std::vector<int32_t> kinds = FuzzedKinds();
    if (size == 0 || kinds.empty())
        return -1;
    const uint8_t setting = data[0];
    InterfaceKind = kinds[((setting & 0x03) | (setting & 0xC0) >> 4) % kinds.size()];
    services.Options.UseNativeDoorlockDb = (setting & 0x08) != 0;
    services.Options.SaveDoorlockRecord = (setting & 0x10) != 0;
    KeepConnection = false;
    TDevices devices(setting);

    // Each kind answers with a root of its own name; the kind's tests check which.
    fuzzsupport::ServeAndExpectSoundAnswer(fuzzsupport::Bytes(data + 1, size - 1), "Response");
    return 0;
}
