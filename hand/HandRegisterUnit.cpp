#include "hand/HandRegisterUnit.h"

THandRegister* HandRegister = nullptr;

std::string StoredRequestId(const std::string& requestId)
{
    if (requestId.size() <= MaxStoredRequestIdBytes)
        return requestId;
    size_t kept = MaxStoredRequestIdBytes - (sizeof CutRequestIdMark - 1);
    // Back to the first byte of a character, so that the stored text stays UTF-8.
    while (kept > 0 && (static_cast<unsigned char>(requestId[kept]) & 0xC0) == 0x80)
        --kept;
    return requestId.substr(0, kept) + CutRequestIdMark;
}
