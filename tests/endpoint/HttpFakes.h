#pragma once
// The HTTP endpoint's services made of fakes: scripted outcomes, a reader that is there or not, a register of
// given rows, and the real statistics fed as the operation listener would feed them.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "endpoint/HandOperationStatisticsUnit.h"
#include "endpoint/HttpRouterUnit.h"

namespace httptest {

constexpr char Token[] = "s3cret-token";

class TFakeRegister : public THandRegister {
public:
    bool Append(const THandRegisterRow& row) override
    {
        RowsHeld.push_back(row);
        return true;
    }
    std::vector<THandRegisterRow> Rows(const THandRegisterQuery& query) override
    {
        Queries.push_back(query);
        return RowsHeld;
    }
    std::vector<TTagOut> TagsOut(const std::string& since) override
    {
        TagsSince.push_back(since);
        return Tags;
    }
    uint64_t WriteFailures() const override { return Failures; }
    uint64_t RowsLeftOut() const override { return LeftOut; }

    std::vector<THandRegisterRow> RowsHeld;
    std::vector<TTagOut> Tags;
    std::vector<THandRegisterQuery> Queries;
    std::vector<std::string> TagsSince;
    uint64_t Failures = 0;
    uint64_t LeftOut = 0;
};

class THttpFakes {
public:
    THttpServices Services()
    {
        THttpServices services;
        services.RunOperation = [this](const THandRequest& request) {
            THandOutcome outcome;
            {
                std::lock_guard guard(Lock);
                Requests.push_back(request);
                outcome = Next;
            }
            Statistics.Add({request, outcome, std::chrono::system_clock::now(), Duration});
            return outcome;
        };
        services.Statistics = [this] { return Statistics.Snapshot(); };
        services.Reader = [this] {
            std::lock_guard guard(Lock);
            return Reader;
        };
        services.Register = [this] { return WithRegister ? &Register : nullptr; };
        services.LogRefusal = [this](const std::string& peer, const std::string& text) {
            std::lock_guard guard(Lock);
            Refusals.push_back(peer + " | " + text);
        };
        services.StartTime = std::chrono::system_clock::from_time_t(1700000000);
        services.Version = "1.0.0.0";
        services.PmsPort = 8886;
        return services;
    }

    std::mutex Lock;
    THandOutcome Next{true, "0A1B2C3D", THandReason::Ok, 0};
    std::chrono::steady_clock::duration Duration = std::chrono::milliseconds(30);
    std::vector<THandRequest> Requests;
    std::vector<std::string> Refusals;
    TReaderPresence Reader{true, "/dev/hidraw3"};
    bool WithRegister = true;
    TFakeRegister Register;
    THandOperationStatistics Statistics;
};

}  // namespace httptest
