// The JSON body of an operation request, as a peer sends it, through the parser and the route that answers
// it. Either the body is taken (an identifier of at most 64 bytes without control characters, a wait of 0 to
// 60 seconds, reaching the operation and echoed in a 200 answer) or refused with 400 and a reason, never
// reaching the operation; every answer is one JSON object.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzSupport.h"
#include "endpoint/HttpOperationBodyUnit.h"
#include "endpoint/HttpRouterUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string body(fuzzsupport::Bytes(data, size));
    std::string error;
    const std::optional<THttpOperationBody> parsed = ParseOperationBody(body, error);
    fuzzsupport::Expect(parsed.has_value() == error.empty(), "a refusal, and only a refusal, has a reason");
    if (parsed) {
        fuzzsupport::Expect(parsed->RequestId.size() <= MaxRequestIdBytes, "requestId within its length");
        for (const unsigned char c : parsed->RequestId)
            fuzzsupport::Expect(c >= 0x20 && c != 0x7F, "requestId without control characters");
        fuzzsupport::Expect(parsed->WaitSeconds >= 0 && parsed->WaitSeconds <= MaxWaitSeconds, "wait within its range");
    }

    int operations = 0;
    THttpServices services;
    services.RunOperation = [&operations](const THandRequest& request) {
        ++operations;
        return THandOutcome{true, "0A1B2C3D", THandReason::Ok, static_cast<int32_t>(request.WaitForTag.count())};
    };
    THttpRequest request;
    request.Method = "POST";
    request.Path = "/v1/hand/read";
    request.Peer = "127.0.0.1";
    request.Local = "127.0.0.1";
    request.Headers["host"] = "127.0.0.1:8887";
    request.Headers["authorization"] = "Bearer t";
    request.Body = body;
    const THttpReply reply = THttpRouter(services, "t", "").Handle(request);
    fuzzsupport::Expect(reply.Status == (parsed ? 200 : 400), "200 for a body taken, 400 for one refused");
    fuzzsupport::Expect(operations == (parsed ? 1 : 0), "only a body taken reaches the operation");
    const nlohmann::json answer = nlohmann::json::parse(reply.Body, nullptr, false);
    fuzzsupport::Expect(answer.is_object(), "every answer is a JSON object");
    if (parsed)
        fuzzsupport::Expect(answer["requestId"] == parsed->RequestId, "the identifier echoed as sent");
    return 0;
}
