/*
 * Reads the small JSON body of an operation request strictly: the first thing wrong ends the
 * reading with one line in error and no body. IsUsableRequestId also checks the router's
 * Idempotency-Key header, so both kinds of id keep the same limits.
 */
#include "endpoint/HttpOperationBodyUnit.h"

#include <nlohmann/json.hpp>

namespace {

bool HasControl(const std::string& text)
{
    // Read as unsigned: where char is signed, the bytes of UTF-8 text from 0x80 up would be
    // negative and count as below 0x20.
    for (const unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

}  // namespace

bool IsUsableRequestId(const std::string& text)
{
    // An empty id passes and stands for no id.
    return text.size() <= MaxRequestIdBytes && !HasControl(text);
}

std::optional<THttpOperationBody> ParseOperationBody(std::string_view text, std::string& error)
{
    error.clear();
    THttpOperationBody body;
    // Tested before parsing, because the parser takes blank text for invalid JSON.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return body;
    // No exceptions on bad input; invalid UTF-8 in a string is refused by the parser itself.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        error = "body is not valid JSON";
        return std::nullopt;
    }
    if (!document.is_object()) {
        error = "body must be a JSON object";
        return std::nullopt;
    }
    // A name given twice arrives here once, with its last value.
    for (const auto& [name, value] : document.items()) {
        if (name == "requestId") {
            if (!value.is_string()) {
                error = "requestId must be a string";
                return std::nullopt;
            }
            body.RequestId = value.get<std::string>();
            if (!IsUsableRequestId(body.RequestId)) {
                error = "requestId must be at most 64 bytes without control characters";
                return std::nullopt;
            }
        } else if (name == "waitSeconds") {
            // The type is tested first because get would throw on a string. 1.5 and 1.0 are not
            // integers and are refused; 18446744073709551615 turns into -1 and fails the range.
            if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > MaxWaitSeconds) {
                error = "waitSeconds must be a whole number from 0 to 60";
                return std::nullopt;
            }
            body.WaitSeconds = static_cast<int32_t>(value.get<int64_t>());
        } else {
            error = "unknown member: " + name;
            return std::nullopt;
        }
    }
    return body;
}
