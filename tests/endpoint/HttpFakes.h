#pragma once
// The HTTP endpoint's services made of fakes: scripted outcomes, a reader that is there or not, a register of
// given rows, and the real statistics fed as the operation listener would feed them.

#include <chrono>
#include <cstdio>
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
    // The held rows, each with its place as its key, as a store reads them (the hand, the cursor and the limit).
    bool VisitRows(const THandRegisterQuery& query, const THandRowVisitor& visit) override
    {
        Queries.push_back(query);
        return Visit(RowsHeld, query, visit);
    }
    bool VisitTagsOut(const THandRegisterQuery& query, const TTagOutVisitor& visit) override
    {
        TagQueries.push_back(query);
        return Visit(Tags, query, visit);
    }
    uint64_t WriteFailures() const override { return Failures; }
    uint64_t RowsLeftOut() const override { return LeftOut; }

    // The key of the held row or tag at place i.
    static std::string KeyOf(size_t i)
    {
        char key[17];
        std::snprintf(key, sizeof key, "%016zx", i);
        return key;
    }

    std::vector<THandRegisterRow> RowsHeld;
    std::vector<TTagOut> Tags;
    std::vector<THandRegisterQuery> Queries;
    std::vector<THandRegisterQuery> TagQueries;
    uint64_t Failures = 0;
    bool Readable = true;
    uint64_t LeftOut = 0;

private:
    template <typename TItem, typename TVisitor>
    bool Visit(const std::vector<TItem>& items, const THandRegisterQuery& query, const TVisitor& visit) const
    {
        size_t given = 0;
        for (size_t i = 0; i < items.size() && (query.Limit == 0 || given < query.Limit); ++i)
            if (KeyOf(i) > query.After && (query.HandNo.empty() || items[i].HandNo == query.HandNo)) {
                visit(KeyOf(i), items[i]);
                ++given;
            }
        return Readable;
    }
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
        services.Version = "1.1.0.0";
        services.PmsPort = 8886;
        return services;
    }

    std::mutex Lock;
    THandOutcome Next{true, "0A1B2C3D", THandReason::Ok, 0};
    std::chrono::steady_clock::duration Duration = std::chrono::milliseconds(30);
    std::vector<THandRequest> Requests;
    std::vector<std::string> Refusals;
    TReaderPresence Reader{true, "/dev/hidraw3", false, "usb:1-1"};
    bool WithRegister = true;
    TFakeRegister Register;
    THandOperationStatistics Statistics;
};

}  // namespace httptest
