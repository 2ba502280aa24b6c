/*
 * Answers HTTP requests from the services it was given. Handle lets a request through by Host
 * name, then origin, then peer address or token, and Route picks the answer by path and method.
 * Operation runs a hand operation, through the repeat layer when there is one; the other paths
 * only read snapshots and the register. The token and host names are fixed in the constructor and
 * the handlers are const, so whatever changes lies behind the services. Optional services may be
 * unset or give nullptr, and each use tests for both.
 */
#include "endpoint/HttpRouterUnit.h"

#include "common/LocalTimeUnit.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "common/AsciiCaseUnit.h"
#include "common/HostNameUnit.h"
#include "common/PeerFilterUnit.h"
#include "hand/HandReasonUnit.h"
#include "common/DurationTextUnit.h"
#include "hand/HandWordsUnit.h"
#include "endpoint/DigestUnit.h"
#include "endpoint/HttpOperationBodyUnit.h"
#include "endpoint/HttpStatusPageUnit.h"
#include "register/HandRegisterQueryUnit.h"

namespace {

using TJson = nlohmann::json;

constexpr char JsonType[] = "application/json";

std::string Compact(const TJson& json)
{
    // Texts from the record store may hold anything; invalid UTF-8 becomes U+FFFD instead of an error.
    return json.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

// For whole answers, which end in a line feed. TJsonPage uses Compact instead, because its items
// stand in the middle of a line.
std::string Dumped(const TJson& json)
{
    return Compact(json) + "\n";
}

THttpReply JsonReply(int status, const TJson& json)
{
    return {status, JsonType, Dumped(json), {}};
}

THttpReply ErrorReply(int status, const std::string& error)
{
    return JsonReply(status, {{"error", error}});
}

// 405, naming the methods the path takes.
THttpReply MethodNotAllowed(const std::string& error, const std::string& allow)
{
    THttpReply reply = ErrorReply(405, error);
    reply.Headers.emplace_back("Allow", allow);
    return reply;
}

// Chinese unless Accept-Language ranks English above Chinese (by q, then order); "zh" and "en" match their subtags.
TAnswerLanguage LanguageOf(const std::string& acceptLanguage)
{
    // -1 stands for a language the header does not name, below every quality from 0 up. With
    // neither named the two stay equal and the answer is Chinese.
    double chinese = -1, english = -1;
    std::size_t start = 0;
    // An empty header gives one empty entry that matches nothing. After the last entry start is
    // size() + 1, which ends the loop.
    while (start <= acceptLanguage.size()) {
        std::size_t end = acceptLanguage.find(',', start);
        if (end == std::string::npos)
            end = acceptLanguage.size();
        std::string entry = acceptLanguage.substr(start, end - start);
        // Spaces go first, so that "en; q=0.8" is found by the search for ";q=" below.
        entry.erase(std::remove(entry.begin(), entry.end(), ' '), entry.end());
        // An entry without q counts as 1, the standard's default.
        double quality = 1;
        if (const std::size_t q = entry.find(";q="); q != std::string::npos) {
            quality = std::atof(entry.c_str() + q + 3);
            entry.resize(q);
        }
        // Only the part before the first hyphen counts, so zh-TW and zh-Hans-CN are both zh;
        // without a hyphen find gives npos and the whole entry is taken.
        const std::string primary = AsciiLowerCase(entry.substr(0, entry.find('-')));
        if (primary == "zh" && quality > chinese)
            chinese = quality;
        if (primary == "en" && quality > english)
            english = quality;
        start = end + 1;
    }
    // "en-US,en;q=0.9,zh;q=0.8" gives English 1 against Chinese 0.8, so English. Equal qualities,
    // as in "zh-CN,en", give Chinese.
    return english > chinese ? TAnswerLanguage::English : TAnswerLanguage::Chinese;
}

// The tags out /v1/status lists, the longest out first; tagsOutCount tells how many there are.
constexpr uint64_t StatusTagsOut = 100;

// The error of a read of the register that the record store did not answer.
constexpr char RegisterUnreadable[] = "the register cannot be read";

// The most rows one page of /v1/register holds, and how many when the request names no limit.
constexpr size_t MaxPageRows = 5000;
constexpr size_t DefaultPageRows = 500;

// The limit argument: DefaultPageRows when "", nothing when it is no whole number from 1 to MaxPageRows.
std::optional<size_t> PageLimit(const std::string& text)
{
    if (text.empty())
        return DefaultPageRows;
    // At most four digits reach stoul, so it can neither throw nor overflow. A MaxPageRows above
    // 9999 would need a longer length here too.
    if (text.size() > 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const size_t limit = std::stoul(text);
    if (limit < 1 || limit > MaxPageRows)
        return std::nullopt;
    return limit;
}

// A cursor is a row's key as an answer's next gives it (or "" for the first page).
bool IsCursor(const std::string& text)
{
    // Checks the form only: a well-formed key that no row has passes and goes to the query as it
    // is.
    return text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
           });
}

// One page of /v1/register written as it is read: the first limit items, each dumped at once, and the
// cursor of the next page when one more item came.
class TJsonPage {
public:
    explicit TJsonPage(size_t limit)
        : FLimit(limit)
    {
    }

    void Add(const std::string& key, const TJson& item)
    {
        // The count goes up even for an item that is not kept. With a limit of 2 the third item
        // finds FCount at 2, sets FMore and leaves FItems and FLastKey alone, so the cursor is the
        // key of the second item, the last one shown.
        if (FCount++ >= FLimit) {
            FMore = true;
            return;
        }
        // FCount has already been raised, so 1 means this is the first item and takes no comma.
        FItems += FCount == 1 ? "" : ",";
        FItems += Compact(item);
        FLastKey = key;
    }

    // The answer with the items under name and "next": the cursor of the next page, or null after the last.
    std::string Answer(const std::string& name) const
    {
        // The items are JSON text already and are joined as they are; dumping them again would
        // turn them into one quoted string. With no items this gives an empty array and a null
        // next.
        return "{" + TJson(name).dump() + ":[" + FItems +
               "],\"next\":" + (FMore ? TJson(FLastKey).dump() : std::string("null")) + "}\n";
    }

private:
    const size_t FLimit;
    size_t FCount = 0;
    bool FMore = false;
    std::string FItems;
    std::string FLastKey;
};

// Shared by /v1/status and /v1/register, so a tag out has the same members in both. Only ageText
// depends on the language.
TJson TagJson(const TTagOut& tag, TAnswerLanguage language)
{
    // An unreadable or future time counts as just now.
    const int64_t age =
        std::max<int64_t>(0, SecondsSinceLocalTime(tag.IssuedAt, std::chrono::system_clock::now()).value_or(0));
    return {{"handNo", tag.HandNo}, {"issuedAt", tag.IssuedAt},
            {"ageSeconds", age},    {"ageText", DurationText(age, language)},
            {"desk", tag.Desk},     {"peer", tag.Peer}};
}

// The readiness of the reader: present, and the last operation did not end because the reader was silent.
// A "no-reader" before the reader was found again is stale once it is present.
std::pair<bool, THandReason> Readiness(const TReaderPresence& reader,
                                       const THandOperationStatistics::TSnapshot& operations)
{
    if (!reader.Present)
        return {false, THandReason::NoReader};
    // Silence lasts until an operation ends otherwise: after NoAnswer the reader is not ready, and
    // after a later NoTag it is ready again.
    if (operations.AnyOperation && operations.LastReason == THandReason::NoAnswer)
        return {false, THandReason::NoAnswer};
    // The reason is the last operation's even when ready is true, so ready with NoTag is a normal
    // answer. Ok stands in before the first operation.
    return {true, operations.AnyOperation ? operations.LastReason : THandReason::Ok};
}

// The reader [Reader] Device names is not there, but other readers are.
bool Missing(const TReaderPresence& reader)
{
    return !reader.Present && !reader.OtherReaders.empty();
}

// HEAD takes the same way as GET, and the replies built here carry the body for both.
bool IsGet(const THttpRequest& request)
{
    return request.Method == "GET" || request.Method == "HEAD";
}

}  // namespace

bool IsLoopbackPeer(const std::string& peer)
{
    return peer == "127.0.0.1" || peer == "::1";
}

THttpRouter::THttpRouter(THttpServices services, std::string token, const std::string& allowedHosts)
    : FServices(std::move(services))
    , FToken(std::move(token))
    , FHostNames{"localhost", "127.0.0.1", "::1"}
{
    // Names are stored in the form ComparableHostName gives, because NamesThisServer compares them
    // exactly. An entry that has no such form is left out without a message.
    for (const std::string& entry : ListEntries(allowedHosts))
        if (const std::optional<std::string> name = ComparableHostName(entry))
            FHostNames.push_back(*name);
}

THttpReply THttpRouter::Handle(const THttpRequest& request) const
{
    // The order matters. A browser on this machine also arrives from a loopback address, so Host
    // and Origin are tested before loopback peers are excused from the token; otherwise a page of
    // another site could reach the server through that browser.
    THttpReply reply =
        !NamesThisServer(request)
            ? Refusal(request, 421, "Host 不是本服务器的名称",
                      "the Host header names no name of this server (add the name to [Http] AllowedHosts)")
        : ComesFromAnotherSite(request)
            ? Refusal(request, 403, "来自其他网站的页面 (Origin)", "requests from pages of other sites are refused")
        : IsLoopbackPeer(request.Peer) || Authorised(request) ? Route(request)
                                                              : Refused(request);
    // Added after the choice above, so refusals and errors carry these headers as well as good
    // answers.
    reply.Headers.emplace_back("Cache-Control", "no-store");
    reply.Headers.emplace_back("X-Content-Type-Options", "nosniff");
    return reply;
}

THttpReply THttpRouter::Route(const THttpRequest& request) const
{
    const std::string& path = request.Path;
    const std::string operationPrefix = "/v1/hand/";
    if (path.starts_with(operationPrefix)) {
        for (const THandOperationKind kind : HandOperationKinds)
            if (path.substr(operationPrefix.size()) == OperationWord(kind)) {
                // The method is checked before the token, so a local GET on an operation path
                // learns to use POST instead of being asked for credentials.
                if (request.Method != "POST")
                    return MethodNotAllowed("use POST", "POST");
                // Handle lets loopback peers in without a token, but that is enough only for
                // reading: an operation asks for the token again from everyone. With no token set,
                // no operation runs over HTTP.
                return Authorised(request) ? Operation(kind, request) : Refused(request);
            }
        return ErrorReply(404, "no such path");
    }
    // Every path answered below must be in this list. One missing here gets 404 before its branch
    // is reached, and one listed without a branch falls through to the status page.
    const bool known = path == "/" || path == "/healthz" || path == "/readyz" || path == "/metrics" ||
                       path == "/v1/status" || path == "/v1/register";
    if (!known)
        return ErrorReply(404, "no such path");
    // Tested after the path, so an unknown path is 404 whatever its method.
    if (!IsGet(request))
        return MethodNotAllowed("use GET", "GET, HEAD");
    // Asks no service: it says only that requests are being answered, while /readyz speaks for the
    // reader.
    if (path == "/healthz")
        return {200, "text/plain; charset=utf-8", "ok\n", {}};
    if (path == "/readyz")
        return Ready();
    if (path == "/metrics")
        return Metrics();
    if (path == "/v1/status")
        return Status(request);
    if (path == "/v1/register")
        return Register(request);
    // Only "/" is left here. The page's language comes from Accept-Language, so Vary names that
    // header.
    return {200,
            "text/html; charset=utf-8",
            StatusPageHtml(LanguageOf(request.Header("accept-language")) == TAnswerLanguage::Chinese),
            {{"Content-Security-Policy", StatusPageSecurityPolicy()}, {"Vary", "Accept-Language"}}};
}

// Checks the body and the key, then answers in one of four ways: 400 for bad input, 422 for a key
// reused for another operation, the reply of an abandoned run, or the run's answer, new or
// remembered.
THttpReply THttpRouter::Operation(THandOperationKind kind, const THttpRequest& request) const
{
    std::string error;
    const std::optional<THttpOperationBody> body = ParseOperationBody(request.Body, error);
    if (!body)
        return ErrorReply(400, error);
    const std::string idempotencyKey = request.Header("idempotency-key");
    if (!IsUsableRequestId(idempotencyKey))
        return ErrorReply(400, "Idempotency-Key must be at most 64 bytes without control characters");
    THandRequest handRequest;
    handRequest.Operation = kind;
    // The operation is given the body's id even when the Idempotency-Key header supplies the key
    // for repeats; the two may differ.
    handRequest.RequestId = body->RequestId;
    handRequest.Peer = request.Peer;
    handRequest.WaitForTag = std::chrono::seconds(body->WaitSeconds);
    handRequest.RequesterGone = request.ClientGone;
    // An operation its requester or the stop abandoned did nothing: answered, but never remembered.
    std::optional<THttpReply> abandoned;
    // Does the work only when called, and a remembered answer needs no call. It captures this
    // method's locals by reference, so it must not be called after the method returns. Returning
    // nothing tells the repeat layer that there is no answer to keep, and abandoned then carries
    // the reply.
    const TAnswerProducer produce = [&](const THandRequest& run) -> std::optional<TAnsweredOperation> {
        const THandOutcome outcome = FServices.RunOperation(run);
        // Comes before the general answer, so that a stop gives a short error without the
        // operation's members.
        if (outcome.Reason == THandReason::Stopping) {
            abandoned = ErrorReply(503, "stopping");
            return std::nullopt;
        }
        // A failed operation still gets the full body, and the status sorts the failures: 503 for
        // what IsReaderFault counts as the reader's, 409 for the rest.
        const int status = outcome.Ok ? 200 : IsReaderFault(outcome.Reason) ? 503 : 409;
        // These bytes are what the repeat layer is given to remember, reasonText included. A
        // repeat therefore gets the language of the first request, whatever its own
        // Accept-Language says.
        TSentAnswer answer{
            status, Dumped({{"requestId", body->RequestId},
                            {"ok", outcome.Ok},
                            {"handNo", outcome.HandNo},
                            {"reason", ReasonToken(outcome.Reason)},
                            {"reasonText", ReasonText(outcome.Reason, LanguageOf(request.Header("accept-language")),
                                                      outcome.ReaderStatus)}})};
        if (IsAbandoned(outcome.Reason)) {
            abandoned = THttpReply{answer.Status, JsonType, answer.Bytes, {}};
            return std::nullopt;
        }
        return TAnsweredOperation{outcome, answer};
    };
    // The header wins over the body's requestId. With neither, the key is empty and is handed on
    // so.
    const std::string key = idempotencyKey.empty() ? body->RequestId : idempotencyKey;
    // An unset function and a nullptr mean the same: the operation runs directly, and the default
    // Verdict of result is what the checks below see.
    THandRepeat* repeat = FServices.Repeat ? FServices.Repeat() : nullptr;
    TRepeatResult result;
    if (repeat)
        result = repeat->Answer(TRepeatChannel::Http, key, handRequest, produce);
    else if (const std::optional<TAnsweredOperation> answered = produce(handRequest))
        result.Answer = answered->Answer;
    // No operation ran for this request, so neither abandoned nor an answer is looked at.
    if (result.Verdict == TRepeatVerdict::Reused)
        return ErrorReply(422, "request id reused for another operation");
    // Has to come before result.Answer is used: when produce returned nothing, the reply is in
    // abandoned and not in result.
    if (abandoned)
        return *abandoned;
    THttpReply reply{result.Answer.Status, JsonType, result.Answer.Bytes, {}};
    // The body is the first's, byte for byte; the header tells a client that it was remembered.
    if (result.Verdict == TRepeatVerdict::Repeat)
        reply.Headers.emplace_back("Idempotent-Replayed", "true");
    return reply;
}

THttpReply THttpRouter::Ready() const
{
    const TReaderPresence reader = FServices.Reader();
    const auto [ready, reason] = Readiness(reader, FServices.Statistics());
    // The body has the same members with 200 and 503, so a client can read the reason either way.
    return JsonReply(ready ? 200 : 503, {{"ready", ready},
                                         {"readerPresent", reader.Present},
                                         {"reader", reader.Name},
                                         {"readerMissing", Missing(reader)},
                                         {"virtual", reader.Virtual},
                                         {"reason", ReasonToken(reason)}});
}

THttpReply THttpRouter::Metrics() const
{
    TMetricsInput input;
    // Taken once and first: Readiness below uses this same snapshot, so the ready gauge and the
    // operation counts on one page cannot contradict each other.
    input.Operations = FServices.Statistics();
    const TReaderPresence reader = FServices.Reader();
    input.ReaderPresent = reader.Present;
    input.ReaderName = reader.Name;
    input.ReaderReady = Readiness(reader, input.Operations).first;
    input.ReaderVirtual = reader.Virtual;
    // A service that is not set leaves its value empty, and MetricsText then leaves the family out
    // instead of showing a false 0.
    if (FServices.Connections)
        input.Connections = FServices.Connections();
    if (FServices.LogBytesToday)
        input.LogBytesToday = FServices.LogBytesToday();
    if (FServices.Process)
        input.Process = FServices.Process();
    // Both figures come from one register object, so they are present or absent together.
    if (THandRegister* handRegister = FServices.Register ? FServices.Register() : nullptr) {
        input.RegisterWriteFailures = handRegister->WriteFailures();
        input.RegisterRowsLeftOut = handRegister->RowsLeftOut();
    }
    if (THandRepeat* repeat = FServices.Repeat ? FServices.Repeat() : nullptr)
        input.Repeats = {repeat->Repeats(), repeat->Dropped()};
    input.StartTime = FServices.StartTime;
    input.Version = FServices.Version;
    return {200, MetricsContentType, MetricsText(input), {}};
}

THttpReply THttpRouter::Status(const THttpRequest& request) const
{
    const TAnswerLanguage language = LanguageOf(request.Header("accept-language"));
    const THandOperationStatistics::TSnapshot operations = FServices.Statistics();
    const TReaderPresence reader = FServices.Reader();
    const auto [ready, reason] = Readiness(reader, operations);
    const auto now = std::chrono::system_clock::now();
    // Starts as an array because a default TJson is null: a day without operations gives [] and
    // not null. Only the pairs in TodayCounts are listed, unlike /metrics, which fills in zeros.
    TJson counts = TJson::array();
    for (const auto& [key, count] : operations.TodayCounts)
        counts.push_back({{"operation", OperationWord(key.first)},
                          {"operationText", OperationTitle(key.first, language)},
                          {"reason", ReasonToken(key.second)},
                          {"reasonText", ReasonTextWithoutStatus(key.second, language)},
                          {"count", count}});
    TJson recent = TJson::array();
    for (const THandOperationRecord& record : operations.Recent)
        recent.push_back(
            {{"time", LocalTimeText(record.Finished)},
             {"operation", OperationWord(record.Request.Operation)},
             {"operationText", OperationTitle(record.Request.Operation, language)},
             {"requestId", record.Request.RequestId},
             {"peer", record.Request.Peer},
             {"ok", record.Outcome.Ok},
             {"resultText", ResultTitle(record.Outcome.Ok, language)},
             {"handNo", record.Outcome.HandNo},
             {"reason", ReasonToken(record.Outcome.Reason)},
             {"reasonText", ReasonText(record.Outcome.Reason, language, record.Outcome.ReaderStatus)},
             {"durationMs", std::chrono::duration_cast<std::chrono::milliseconds>(record.Duration).count()}});
    // null means that no register is kept, and tagsOutCount is null with it. With a register the
    // two are an array and a number, even when no tag is out.
    TJson tagsOut = nullptr;
    uint64_t tagsOutCount = 0;
    if (THandRegister* handRegister = FServices.Register ? FServices.Register() : nullptr) {
        tagsOut = TJson::array();
        // A count of the tags read until the store failed would pass for the tags out.
        if (!handRegister->VisitTagsOut({}, [&](const std::string&, const TTagOut& tag) {
                // The count goes on after the list is full: with 250 tags out, 100 are listed and
                // the count is 250. Which ones are listed depends on the order VisitTagsOut gives
                // them in.
                if (tagsOutCount++ < StatusTagsOut)
                    tagsOut.push_back(TagJson(tag, language));
            }))
            return ErrorReply(503, RegisterUnreadable);
    }
    // A difference of two wall-clock times cut to whole seconds, so setting the system clock moves
    // it.
    const int64_t uptime = std::chrono::duration_cast<std::chrono::seconds>(now - FServices.StartTime).count();
    // Readiness gives a reason without the reader's status code, hence ReasonTextWithoutStatus for
    // the reader, while the recent operations show theirs.
    return JsonReply(200, {{"version", FServices.Version},
                           {"startTime", LocalTimeText(FServices.StartTime)},
                           {"uptimeSeconds", uptime},
                           {"uptimeText", DurationText(uptime, language)},
                           {"pmsPort", FServices.PmsPort},
                           {"reader",
                            {{"present", reader.Present},
                             {"device", reader.Device},
                             {"name", reader.Name},
                             {"missing", Missing(reader)},
                             {"otherReaders", reader.OtherReaders},
                             {"virtual", reader.Virtual},
                             {"ready", ready},
                             {"reason", ReasonToken(reason)},
                             {"reasonText", ReasonTextWithoutStatus(reason, language)}}},
                           {"today", {{"date", operations.Today}, {"counts", counts}}},
                           {"recent", recent},
                           {"tagsOut", tagsOut},
                           {"tagsOutCount", tagsOut.is_null() ? TJson(nullptr) : TJson(tagsOutCount)}});
}

// Checks every argument before it touches the register, so a bad argument gives 400 even when no
// register is kept.
THttpReply THttpRouter::Register(const THttpRequest& request) const
{
    // An argument that is absent and one given empty both come out as "", which the checks below
    // take for the default.
    const auto argument = [&request](const std::string& name) {
        const auto found = request.Query.find(name);
        return found == request.Query.end() ? std::string() : found->second;
    };
    const std::string hand = argument("hand");
    // Nothing when the text is no hand number. The text itself is kept for the check below, which
    // has to tell a malformed number, a 400, from none at all, which means no filter.
    const std::optional<std::string> handNo = RegisterHandNo(hand);
    THandRegisterQuery query{argument("since"), handNo.value_or(""), argument("cursor")};
    const std::string out = argument("out");
    if (!query.Since.empty() && !IsRegisterTime(query.Since))
        return ErrorReply(400, "since must be yyyy-mm-dd or yyyy-mm-dd hh:nn:ss");
    if (!hand.empty() && !handNo)
        return ErrorReply(400, "hand must be eight hexadecimal digits");
    if (out != "" && out != "0" && out != "1")
        return ErrorReply(400, "out must be 0 or 1");
    const std::optional<size_t> limit = PageLimit(argument("limit"));
    if (!limit)
        return ErrorReply(400, "limit must be a whole number from 1 to " + std::to_string(MaxPageRows));
    if (!IsCursor(query.After))
        return ErrorReply(400, "cursor must be the next value of an earlier answer");
    THandRegister* handRegister = FServices.Register ? FServices.Register() : nullptr;
    if (!handRegister)
        return ErrorReply(503, "no register is kept");
    // One more than the page, to know whether another follows.
    query.Limit = *limit + 1;
    // With limit=500 the query asks for 501 rows; the page keeps 500 and the last one only shows
    // that there is a next page. Without the extra row, a register of exactly 500 would offer an
    // empty second page.
    TJsonPage page(*limit);
    const TAnswerLanguage language = LanguageOf(request.Header("accept-language"));
    // The page collects rows while the register is read, but nothing is sent until the visit has
    // ended.
    const bool read =
        out == "1" ? handRegister->VisitTagsOut(query,
                                                [&page, language](const std::string& key, const TTagOut& tag) {
                                                    page.Add(key, TagJson(tag, language));
                                                })
                   : handRegister->VisitRows(query, [&page](const std::string& key, const THandRegisterRow& row) {
                         page.Add(key, {{"time", row.Time},
                                        {"desk", row.Desk},
                                        {"peer", row.Peer},
                                        {"operation", row.Operation},
                                        {"handNo", row.HandNo},
                                        {"ok", row.Ok},
                                        {"reason", row.Reason},
                                        {"requestId", row.RequestId}});
                     });
    // A visit that failed may have filled part of the page. It is dropped, because its null next
    // would pass for the end of the register.
    if (!read)
        return ErrorReply(503, RegisterUnreadable);
    // The member's name follows out as the visit did: "tagsOut" for 1, "rows" for 0 or none.
    return {200, JsonType, page.Answer(out == "1" ? "tagsOut" : "rows"), {}};
}

bool THttpRouter::Authorised(const THttpRequest& request) const
{
    // With no token set nobody is authorised. Without this test an empty password would match the
    // empty token.
    if (FToken.empty())
        return false;
    const std::string authorization = request.Header("authorization");
    std::string presented;
    if (authorization.starts_with("Bearer ")) {
        // 7 is the length of "Bearer " with its space; the rest is taken as it stands, with
        // nothing trimmed.
        presented = authorization.substr(7);
    } else if (authorization.starts_with("Basic ")) {
        // A browser asked for the page's credentials: any user name, the token as the password.
        const std::optional<std::string> decoded = Base64Bytes(authorization.substr(6));
        if (!decoded)
            return false;
        // The first colon ends the user name, which cannot contain one, while the token may:
        // "desk:a:b" presents "a:b".
        const std::size_t colon = decoded->find(':');
        if (colon == std::string::npos)
            return false;
        presented = decoded->substr(colon + 1);
    } else {
        return false;
    }
    // Digests of equal length, compared in constant time: neither the token's length nor its bytes leak.
    return SameBytesInConstantTime(Sha256Digest(FToken), Sha256Digest(presented));
}

bool THttpRouter::NamesThisServer(const THttpRequest& request) const
{
    // A Host header that gives no name is refused like a foreign one. request.Local is accepted
    // besides the listed names, so a client may use the address it connected to without an
    // AllowedHosts entry.
    const std::optional<std::string> name = HostHeaderName(request.Header("host"));
    return name &&
           (std::find(FHostNames.begin(), FHostNames.end(), *name) != FHostNames.end() || *name == request.Local);
}

bool THttpRouter::ComesFromAnotherSite(const THttpRequest& request) const
{
    const std::string origin = request.Header("origin");
    // A request without Origin passes, since programs that are not browsers usually send none.
    // Opening the page itself also passes, so that a link on another site can lead to it.
    if (origin.empty() || (IsGet(request) && request.Path == "/"))
        return false;
    // The Host header carries the port, so a page from another port of the same machine counts as
    // another site, as does an https origin. Comparing against the request's own Host means
    // something only because Handle has already checked that name.
    const std::string own = "http://" + request.Header("host");
    return !EqualsIgnoringAsciiCase(origin, own);
}

THttpReply THttpRouter::Refusal(const THttpRequest& request, int status, const std::string& why,
                                const std::string& error) const
{
    // The peer is passed apart from the text as well, and without a log service the refusal is
    // answered the same.
    if (FServices.LogRefusal)
        FServices.LogRefusal(request.Peer, "HTTP " + request.Method + " " + request.Path + " 来自 " + request.Peer +
                                               "：" + why + "，已拒绝 (" + std::to_string(status) + ")");
    return ErrorReply(status, error);
}

THttpReply THttpRouter::Refused(const THttpRequest& request) const
{
    THttpReply reply =
        Refusal(request, 401, "缺少或不符的 Token",
                FToken.empty() ? "no [Http] Token is set, so this request is refused" : "token required");
    // Makes a browser ask for a user name and password; Authorised takes the password as the token
    // and ignores the user name.
    reply.Headers.emplace_back("WWW-Authenticate", "Basic realm=\"kx720hand\", charset=\"UTF-8\"");
    return reply;
}
