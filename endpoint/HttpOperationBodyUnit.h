#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "admin/ServerOptionUnit.h"
#include "register/HandRegisterUnit.h"

// The optional JSON body of POST /v1/hand/issue|read|erase: {"requestId": "...", "waitSeconds": N}.
struct THttpOperationBody {
    std::string RequestId;
    int32_t WaitSeconds = 0;
};

// Longest requestId, in bytes (the longest wait is MaxWaitSeconds).
inline constexpr std::size_t MaxRequestIdBytes = MaxStoredRequestIdBytes;

// Whether text may stand as a request id: at most MaxRequestIdBytes, no control characters.
bool IsUsableRequestId(const std::string& text);

// The body read, or nothing with error saying why (for the 400 answer). An empty or all-blank body is every
// default. Refused: anything but one JSON object, unknown members, a requestId that is not a string of at most
// MaxRequestIdBytes without control characters, a waitSeconds that is not a whole number from 0 to MaxWaitSeconds.
std::optional<THttpOperationBody> ParseOperationBody(std::string_view text, std::string& error);
