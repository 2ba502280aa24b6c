// Process-wide reader state, the 20-byte report exchange and reply judging shared by every export.
#pragma once
#include <cstdint>
#include <ctime>
#include <initializer_list>

#include "reader/include/kx720reader.h"
#include "reader/shared/ReaderUsbIds.h"

namespace kx720 {

// The reader's command codes and its report layout (ReportSize bytes; C[0] report id, C[1] code, C[2..]
// params; R[0] report id, R[1] echo, R[2] status, R[3..] data), as the library sends and judges them. The
// virtual reader writes its own copy (tools/virtual-reader/CardModel) on purpose and no test compares the two:
// it stands for the hardware in every test, so a code or a byte position written wrong here disagrees with it
// and fails, where a shared one would pass unnoticed. Change either only to follow the reader itself.
constexpr uint8_t cmdReadVersion = 0x56, cmdReadTmId = 0x5A, cmdRead4100Id = 0x62, cmdReadTrace = 0x63,
                  cmdReadTagId = 0x64, cmdReadHandData = 0x65, cmdReadHandType = 0x66, cmdReadKey = 0x67,
                  cmdInitCard = 0x68, cmdWriteTagId = 0x69, cmdWriteHandData = 0x6A, cmdWriteHandType = 0x6B,
                  cmdWriteKey = 0x6C, cmdWriteBlock = 0x6D, cmdReadBlock = 0x6E, cmdSound = 0x6F, cmdLogin = 0x7A,
                  cmdWrite4100Id = 0x8D, cmdClear = 0x8E, cmdIssue = 0x91, cmdReadClock = 0xC8, cmdWriteClock = 0xC9;
constexpr uint8_t SoundOpened = 1, SoundWritten = 8, SoundCleared = 9;
constexpr int ReportSize = 20;
constexpr uint8_t OutputReportId = 1;
constexpr int ShippedReplyTimeoutMs = 2000;
constexpr int MaxInterfaces = 128;

// How long a read waits for a reply; every backend takes its limit from here.
int ReplyTimeoutMs();
// Internal, not exported: tests of a reader that stays silent set a shorter wait than ShippedReplyTimeoutMs.
void SetReplyTimeoutMs(int milliseconds);

// The workstation's time, seconds since 1970 (UTC): what the shoe-bar password and SetRTC take.
std::time_t WorkstationTime();
// Internal, not exported: replaces the clock WorkstationTime reads; nullptr restores the system clock.
void SetWorkstationClock(std::time_t (*clock)());

// The five bytes cmdLogin carries, fixed when the library is built (KX720_LOGIN_CODE).
extern const uint8_t LoginCode[5];

// One process-wide recursive lock; every export takes it first, nested exports take it again.
class ExportGuard {
public:
    ExportGuard();
    ~ExportGuard();
    ExportGuard(const ExportGuard&) = delete;
    ExportGuard& operator=(const ExportGuard&) = delete;
};

// The process-wide 20-byte command report; bytes a command does not set carry over from earlier commands.
uint8_t* CommandReport();
// The last reply, zero-filled after a timeout.
const uint8_t* ReplyReport();
// C[0] = 1, C[1] = code, C[2..] = params; every other byte keeps its value.
void SetCommand(uint8_t code, std::initializer_list<uint8_t> params = {});
// Makes name (SelectReader's forms) the reader every later export serves: KX720_RC_OK when it is present,
// KX720_RC_NO_READER when not (the choice stands), KX720_RC_NOT_A_READER_NAME, with the earlier choice kept, for text
// of no name form.
int32_t SelectServedReader(const char* name);
// Internal, not exported: forgets SelectReader's choice, so that KX720_READER chooses again (tests).
void ForgetSelectedReader();
// Releases what is open, then finds and opens the served reader; false when none was found.
bool OpenDevice();
// Releases the reader: both sides closed; safe with nothing open.
void ReleaseReader();
// ReleaseReader for a call that failed half-way: never throws, and leaves nothing open even when closing fails.
void ForgetReader() noexcept;
// Sends CommandReport; does nothing once a timeout has closed the write side (the reply then never comes).
void WriteReport();
// Waits up to ReplyTimeoutMs for a reply; on timeout ReplyReport is all zero and the write side is closed.
void ReadReport();
void Exchange();
// KX720_RC_NO_REPLY for a wrong echo, else KX720_RC_READER_STATUS + status (KX720_RC_OK for status 0).
int32_t EchoFirst(uint8_t code);
// KX720_RC_READER_STATUS + status when the status is not 0 or the echo is wrong, else KX720_RC_OK.
int32_t StatusFirst(uint8_t code);
// Reader shape: OpenDevice, then code with params exchanged. False, with nothing sent, when no reader.
bool OpenAndExchange(uint8_t code, std::initializer_list<uint8_t> params = {});
// R[first .. first+count-1] into dest, in reply order.
void CopyReply(uint8_t* dest, int first, int count);
// Releases the reader and returns result, for exports that close on every path.
int32_t CloseWith(int32_t result);

// Runs an export's body under the export lock. No C++ exception may reach a C caller: one that escapes the
// body releases the reader and the export returns failure.
template <class Body>
int32_t GuardedExport(int32_t failure, Body&& body) noexcept
{
    try {
        ExportGuard guard;
        try {
            return body();
        } catch (...) {
            ForgetReader();
            return failure;
        }
    } catch (...) {
        return failure;  // the lock itself could not be taken
    }
}

}  // namespace kx720
