#pragma once
#include <cstdint>

#include "reader/include/kx720reader.h"
#include "reader/src/CallerBytes.h"
#include "reader/src/ReaderCore.h"

namespace kx720 {

// Card numbers, hand records and card blocks are all this many bytes.
constexpr int WordSize = 4;

// Releases the reader when the export returns, on every path; declare it after the ExportGuard.
class ReaderClosedOnReturn {
public:
    ReaderClosedOnReturn() = default;
    ReaderClosedOnReturn(const ReaderClosedOnReturn&) = delete;
    ReaderClosedOnReturn& operator=(const ReaderClosedOnReturn&) = delete;
    ~ReaderClosedOnReturn() { ReleaseReader(); }
};

// Puts bytes 0 .. Count()-1 of source into C[first ..]; the other command bytes keep their values.
inline void SetCommandBytes(int first, const CallerBytes& source)
{
    for (int i = 0; i < source.Count(); ++i)
        CommandReport()[first + i] = source.Get(i);
}

// Stores reply bytes R[first .. first+Count()-1] into target.
inline void TakeReplyBytes(int first, CallerBytes& target)
{
    target.PutAll(ReplyReport() + first);
}

// EchoFirst or StatusFirst.
using ReplyCheck = int32_t (*)(uint8_t code);

// On an open reader, sends code with C[2 ..] from sent (if given), stores the reply from R[firstReplyByte] into
// received (if given) and returns check's verdict on it.
int32_t SendCommand(uint8_t code, const CallerBytes* sent, CallerBytes* received, int firstReplyByte, ReplyCheck check);

// One login-shape command: logs in, sends code with C[2 ..] from sent (if given), stores the reply from
// R[firstReplyByte] into received (if given) before checking it, and closes the reader on every path.
int32_t LoginCommand(uint8_t code, const CallerBytes* sent, CallerBytes* received, int firstReplyByte,
                     ReplyCheck check);

}  // namespace kx720
