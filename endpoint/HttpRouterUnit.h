#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hand/HandOperationUnit.h"
#include "register/HandRegisterUnit.h"
#include "hand/HandRepeatUnit.h"
#include "endpoint/HandOperationStatisticsUnit.h"
#include "endpoint/HttpMetricsUnit.h"
#include "endpoint/ProcessMetricsUnit.h"
#include "server/HttpServerUnit.h"

// What the machine shows of the reader, found without touching a tag.
struct TReaderPresence {
    bool Present = false;
    // The node or the virtual reader's address; "" when none was found.
    std::string Device;
    // The virtual reader (KX720_VIRTUAL_READER) stands in for the hardware.
    bool Virtual = false;
    // The reader served: the one [Reader] Device names, else the found one's first name; "" when neither.
    std::string Name = {};
    // The readers present, by their first names, while the one [Reader] Device names is missing.
    std::vector<std::string> OtherReaders = {};
};

// What the endpoint reads and calls, injected so that the routes are tested with fakes. An empty function
// stands for what this program does not know: its metrics and fields are left out.
struct THttpServices {
    std::function<THandOutcome(const THandRequest& request)> RunOperation;
    std::function<THandOperationStatistics::TSnapshot()> Statistics;
    std::function<TReaderPresence()> Reader;
    // nullptr: the program keeps no register.
    std::function<THandRegister*()> Register;
    // nullptr: every request is carried out anew.
    std::function<THandRepeat*()> Repeat;
    std::function<TConnectionCounts()> Connections;
    std::function<uint64_t()> LogBytesToday;
    std::function<std::optional<TProcessFigures>()> Process;
    // The day-log entry of a refused request, with the peer it came from (for throttling by peer).
    std::function<void(const std::string& peer, const std::string& text)> LogRefusal;
    std::chrono::system_clock::time_point StartTime;
    std::string Version;
    int32_t PmsPort = 0;
};

// Turns a request into its reply; no socket, so it is tested without one. Thread-safe.
//   GET  /healthz, /readyz, /metrics, / (the status page), /v1/status, /v1/register?since=&hand=&out=1
//   POST /v1/hand/issue, /v1/hand/read, /v1/hand/erase (repeated under Idempotency-Key, else requestId)
// A Host that names neither the address the request reached, localhost, 127.0.0.1, [::1] nor one of the allowed
// hosts is answered 421; an Origin other than the request's own 403, but for GET and HEAD of the status page.
// The token is needed for every request of a peer other than 127.0.0.1 and ::1, and for every operation.
class THttpRouter {
public:
    // allowedHosts: the [Http] AllowedHosts list; entries that are no host name match nothing.
    THttpRouter(THttpServices services, std::string token, const std::string& allowedHosts);

    THttpReply Handle(const THttpRequest& request) const;

private:
    THttpReply Route(const THttpRequest& request) const;
    THttpReply Operation(THandOperationKind kind, const THttpRequest& request) const;
    THttpReply Ready() const;
    THttpReply Metrics() const;
    THttpReply Status(const THttpRequest& request) const;
    THttpReply Register(const THttpRequest& request) const;
    bool Authorised(const THttpRequest& request) const;
    THttpReply Refused(const THttpRequest& request) const;
    bool NamesThisServer(const THttpRequest& request) const;
    bool ComesFromAnotherSite(const THttpRequest& request) const;
    // The day-log entry and the answer of a request refused with status.
    THttpReply Refusal(const THttpRequest& request, int status, const std::string& why, const std::string& error) const;

    THttpServices FServices;
    std::string FToken;
    std::vector<std::string> FHostNames;  // as ComparableHostName gives them
};

// True for the peers treated as this machine: 127.0.0.1 and ::1 exactly. Another 127.x.y.z needs the token, so
// that a wider listen address never opens the endpoint through an address a test or a tunnel may use.
bool IsLoopbackPeer(const std::string& peer);
