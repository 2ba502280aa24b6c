// The hand interface's request path without sockets: the bytes a PMS sends, framed at the zero byte as
// the server frames them, checked as UTF-8, parsed as the envelope and served by the hand handler on a
// fake hand device. A request gets at most one answer, well-formed; none when it is no XML document.
#include <cstdint>
#include <string>

#include "admin/LogFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "fuzz/AnswerCheck.h"
#include "hand/HandKindUnit.h"
#include "interface/GlobalsUnit.h"
#include "tests/support/FakeHand.h"
#include "tests/support/ProcessWideValues.h"

namespace {

// The process-wide services the handler reaches; the log is written in full, into /dev/null.
struct TServices {
    TServices()
    {
        InterfaceKind = ikHand;
        LogFile = &Log;
    }
    TSysOption Options{"/dev/null"};
    TLogFile Log{"/dev/null", Options};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TServices services;
    const testsupport::TProcessWideValues restoredOnExit;
    // A fresh device per input, as it records its calls; its number holds what the answer must escape.
    testsupport::TFakeHand device;
    device.HandNoLeft = "0A<1B&2C>";
    Hand = &device;
    fuzzsupport::ServeAndExpectSoundAnswer(fuzzsupport::Bytes(data, size), "DoorResponse");
    return 0;
}
