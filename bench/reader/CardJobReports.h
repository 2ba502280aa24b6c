// What the reader benchmarks exchange: the tag they place on the reader, and the reports the library sends
// for ReadRFID and for the interface server's card job (GetHandId, SetCard2, ReadRFID), byte for byte.
#pragma once
#include <cstdint>
#include <vector>

#include "reader/src/ReaderCore.h"
#include "tools/virtual-reader/CardModel.h"

namespace kx720 {

inline VirtualTag HandTag()
{
    VirtualTag tag;
    tag.tagId = {0x0A, 0x1B, 0x2C, 0x3D};
    tag.handData = {0x00, 0x12, 0xFF, 0x34};
    return tag;
}

inline Report WithLogin(uint8_t code)
{
    return Report{1, code, LoginCode[0], LoginCode[1], LoginCode[2], LoginCode[3], LoginCode[4]};
}

inline std::vector<Report> ReadRfidReports()
{
    return {WithLogin(cmdLogin), WithLogin(cmdReadTagId)};
}

inline std::vector<Report> IssueHandReports()
{
    return {WithLogin(cmdLogin),
            WithLogin(cmdReadHandData),
            WithLogin(cmdLogin),
            Report{1, cmdIssue, 2, 0x00, 0x12, 0xFF, 0x34},
            Report{1, cmdSound, SoundWritten, 0x00, 0x12, 0xFF, 0x34},
            WithLogin(cmdLogin),
            WithLogin(cmdReadTagId)};
}

}  // namespace kx720
