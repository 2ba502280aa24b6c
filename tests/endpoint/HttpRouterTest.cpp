// The endpoint's routes without a socket: status codes and bodies, the Host and Origin rules, the token rules,
// the operations' answers by reason, readiness, the metrics after known operations, the page's language and
// policy.
#include "endpoint/HttpRouterUnit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/LocalTimeUnit.h"
#include "endpoint/HandOperationStatisticsUnit.h"
#include "endpoint/HttpStatusPageUnit.h"
#include "tests/endpoint/HttpFakes.h"

namespace {

using nlohmann::json;

// Builds a request that passes the Host rule and comes from a loopback peer unless told otherwise,
// so a test that changes one argument sees the effect of that argument alone. Header names are
// stored in lower case, and tests that add headers must write them the same way.
THttpRequest Request(const std::string& method, const std::string& path, const std::string& peer = "127.0.0.1",
                     const std::string& authorization = "", const std::string& body = "")
{
    THttpRequest request;
    request.Method = method;
    request.Path = path;
    request.Peer = peer;
    request.Local = "127.0.0.1";
    request.Headers["host"] = "127.0.0.1:8887";
    request.Body = body;
    // An empty argument means that the header is absent, not that it is present with an empty
    // value.
    if (!authorization.empty())
        request.Headers["authorization"] = authorization;
    return request;
}

// Without an argument this carries the token the fixture's router is configured with, so the
// request is authorised; the refusal cases pass a near miss instead.
std::string Bearer(const std::string& token = httptest::Token)
{
    return "Bearer " + token;
}

// Each Ask builds a new router over the same Fakes, so what has to last from one request to the
// next (the statistics, the requests that reached the device, the refusals, the register's rows)
// lives in Fakes and not in the router. The service functions hold a pointer to Fakes, which
// therefore has to outlive any router made from them. The test framework makes a new fixture for
// each test, so the counts start from zero.
class HttpRouterTest : public ::testing::Test {
protected:
    THttpReply Ask(const THttpRequest& request)
    {
        // The services are taken anew here, but they read Next, Reader and WithRegister at the
        // time of the call, so a test changes the next answer by setting those members.
        return THttpRouter(Fakes.Services(), httptest::Token, AllowedHosts).Handle(request);
    }

    httptest::THttpFakes Fakes;
    std::string AllowedHosts = "desk.hotel.example";
};

// Gives the first value whose name matches exactly, including its case. A missing header gives "",
// the same as an empty one, so comparing with a non-empty text also proves that the header is
// there.
std::string HeaderOf(const THttpReply& reply, const std::string& name)
{
    for (const auto& [key, value] : reply.Headers)
        if (key == name)
            return value;
    return "";
}

TEST_F(HttpRouterTest, EveryPathAnswersItsStatusAndEveryReplyIsNeitherStoredNorSniffed)
{
    struct TCase {
        std::string Method, Path;
        int Status;
        std::string BodyHolds;
    };
    // The path is judged before the method: a GET of the unknown /v1/hand/steal is 404, while a
    // GET of the known /v1/hand/read is 405. That last row carries no token either, so a wrong
    // method is told to a loopback peer without asking for one. HEAD still gets the body from the
    // router.
    const std::vector<TCase> cases = {
        {"GET", "/healthz", 200, "ok"},
        {"HEAD", "/healthz", 200, "ok"},
        {"GET", "/readyz", 200, "\"ready\":true"},
        {"GET", "/metrics", 200, "kx720hand_build_info{version=\"1.1.0.0\"} 1"},
        {"GET", "/", 200, "<!DOCTYPE html>"},
        {"GET", "/v1/status", 200, "\"pmsPort\":8886"},
        {"GET", "/v1/register", 200, "\"rows\":[]"},
        {"GET", "/nothing", 404, "no such path"},
        {"GET", "/v1/hand/steal", 404, "no such path"},
        {"POST", "/metrics", 405, "use GET"},
        {"DELETE", "/", 405, "use GET"},
        {"GET", "/v1/hand/read", 405, "use POST"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Method + " " + c.Path);
        const THttpReply reply = Ask(Request(c.Method, c.Path));
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_NE(reply.Body.find(c.BodyHolds), std::string::npos) << reply.Body;
        // Checked on the 404 and 405 rows too: error replies need these headers as much as the
        // pages do.
        EXPECT_EQ(HeaderOf(reply, "Cache-Control"), "no-store");
        EXPECT_EQ(HeaderOf(reply, "X-Content-Type-Options"), "nosniff");
    }
}

TEST_F(HttpRouterTest, TokenIsNeededByOtherPeersForEverythingAndByEveryoneForOperations)
{
    struct TCase {
        std::string Peer, Method, Path, Authorization;
        int Status;
    };
    // With Basic the token travels as the password and the user name is not compared, which is why
    // any name will do.
    const std::string basicRight = "Basic YW55OnMzY3JldC10b2tlbg==";  // any:s3cret-token
    const std::string basicWrong = "Basic YW55Ondyb25n";              // any:wrong
    // The near misses pin an exact comparison: one character short, one space too many, and the
    // scheme in lower case are each refused. A Basic value that is not Base64 ends as 401 and not
    // as a server error. Another address of the loopback block counts as another peer, so even its
    // health check needs the token.
    const std::vector<TCase> cases = {
        {"127.0.0.1", "GET", "/v1/status", "", 200},
        {"::1", "GET", "/metrics", "", 200},
        {"127.0.0.1", "POST", "/v1/hand/read", "", 401},
        {"127.0.0.1", "POST", "/v1/hand/read", Bearer("wrong"), 401},
        {"127.0.0.1", "POST", "/v1/hand/read", Bearer("s3cret-toke"), 401},
        {"127.0.0.1", "POST", "/v1/hand/read", Bearer("s3cret-token "), 401},
        {"127.0.0.1", "POST", "/v1/hand/read", "bearer s3cret-token", 401},
        {"127.0.0.1", "POST", "/v1/hand/read", Bearer(), 200},
        {"127.0.0.2", "GET", "/healthz", "", 401},
        {"127.0.0.2", "GET", "/", basicWrong, 401},
        {"127.0.0.2", "GET", "/", basicRight, 200},
        {"192.168.1.20", "GET", "/metrics", Bearer(), 200},
        {"192.168.1.20", "POST", "/v1/hand/issue", Bearer(), 200},
        {"192.168.1.20", "POST", "/v1/hand/issue", "Basic !!!", 401},
        {"::ffff:127.0.0.1", "GET", "/healthz", "", 401},  // the server gives IPv4 form; anything else is no loopback
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Peer + " " + c.Method + " " + c.Path + " [" + c.Authorization + "]");
        const THttpReply reply = Ask(Request(c.Method, c.Path, c.Peer, c.Authorization));
        EXPECT_EQ(reply.Status, c.Status);
        // The challenge names Basic, the scheme for which a browser asks its user for a password;
        // without it the status page could not be opened from another machine by hand.
        if (c.Status == 401) {
            EXPECT_EQ(HeaderOf(reply, "WWW-Authenticate"), "Basic realm=\"kx720hand\", charset=\"UTF-8\"");
        }
    }
    // Only the authorised operations reached the device, and every refusal was logged with its peer.
    EXPECT_EQ(Fakes.Requests.size(), 2u);
    // Nine of the fifteen rows expect 401. The check is an ASSERT because the next one reads the
    // first entry, which belongs to the first refused row of the table.
    ASSERT_EQ(Fakes.Refusals.size(), 9u);
    EXPECT_EQ(Fakes.Refusals[0],
              "127.0.0.1 | HTTP POST /v1/hand/read 来自 127.0.0.1：缺少或不符的 Token，已拒绝 (401)");
    // Some refused rows do contain the configured token, once with a space after it and once
    // behind a lower-case scheme, so a log line that quoted the header would be caught here.
    for (const std::string& refusal : Fakes.Refusals)
        EXPECT_EQ(refusal.find(httptest::Token), std::string::npos);
}

// A page of another site reaches this server only under that site's name (DNS rebinding), or from that site's
// origin: neither gets an answer of substance, whatever the peer and the token.
TEST_F(HttpRouterTest, OnlyThisServersNamesAndItsOwnPagesAreServed)
{
    struct TCase {
        std::string Host, Local, Origin, Method, Path;
        int Status;
    };
    // The Host is compared as a name or an address, not as raw text: the port may be left out,
    // case does not count, and [0:0::1] is the same address as ::1. A port that is no number, or a
    // path after it, spoils the whole header. An Origin has to agree with the Host of the same
    // request, so localhost is refused against the numeric loopback Host although both names are
    // served. POST / gives 403 and not 405, so the Origin is judged before the method.
    const std::vector<TCase> cases = {
        {"127.0.0.1:8887", "127.0.0.1", "", "GET", "/v1/status", 200},
        {"127.0.0.1", "127.0.0.1", "", "GET", "/v1/status", 200},
        {"localhost:8887", "127.0.0.1", "", "GET", "/v1/register", 200},
        {"LocalHost", "127.0.0.1", "", "GET", "/v1/register", 200},
        {"[::1]:8887", "::1", "", "GET", "/v1/status", 200},
        {"[0:0::1]", "::1", "", "GET", "/v1/status", 200},
        {"192.168.1.5:8887", "192.168.1.5", "", "GET", "/v1/status", 200},  // the address the request reached
        {"192.168.1.6:8887", "192.168.1.5", "", "GET", "/v1/status", 421},
        {"Desk.Hotel.Example:8887", "127.0.0.1", "", "GET", "/v1/status", 200},  // [Http] AllowedHosts
        {"evil.example", "127.0.0.1", "", "GET", "/v1/status", 421},
        {"evil.example:8887", "127.0.0.1", "", "GET", "/v1/register", 421},
        {"evil.example:8887", "127.0.0.1", "", "POST", "/v1/hand/issue", 421},
        {"localhost.evil.example", "127.0.0.1", "", "GET", "/", 421},
        {"127.0.0.1:http", "127.0.0.1", "", "GET", "/healthz", 421},
        {"127.0.0.1:8887/x", "127.0.0.1", "", "GET", "/healthz", 421},
        {"", "127.0.0.1", "", "GET", "/healthz", 421},
        {"127.0.0.1:8887", "127.0.0.1", "http://127.0.0.1:8887", "POST", "/v1/hand/issue", 200},
        {"127.0.0.1:8887", "127.0.0.1", "HTTP://127.0.0.1:8887", "GET", "/v1/status", 200},
        {"127.0.0.1:8887", "127.0.0.1", "http://evil.example", "POST", "/v1/hand/issue", 403},
        {"127.0.0.1:8887", "127.0.0.1", "http://evil.example", "GET", "/v1/status", 403},
        {"127.0.0.1:8887", "127.0.0.1", "http://localhost:8887", "GET", "/v1/register", 403},
        {"127.0.0.1:8887", "127.0.0.1", "null", "POST", "/v1/hand/erase", 403},
        {"127.0.0.1:8887", "127.0.0.1", "http://evil.example", "GET", "/", 200},  // a link to the status page
        {"127.0.0.1:8887", "127.0.0.1", "http://evil.example", "POST", "/", 403},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Method + " " + c.Path + " Host: " + c.Host + " Origin: " + c.Origin);
        // The right token goes with each row, so a 421 or 403 can come only from the Host and
        // Origin rules, and the one operation that passes them does run.
        THttpRequest request = Request(c.Method, c.Path, "127.0.0.1", Bearer());
        request.Local = c.Local;
        request.Headers["host"] = c.Host;
        // The empty row stands for a request without a Host header, so the entry is removed rather
        // than left with an empty value.
        if (c.Host.empty())
            request.Headers.erase("host");
        // An absent Origin is accepted, as programs that are no browser send none; setting an
        // empty one here would test something else.
        if (!c.Origin.empty())
            request.Headers["origin"] = c.Origin;
        const THttpReply reply = Ask(request);
        EXPECT_EQ(reply.Status, c.Status) << reply.Body;
    }
    // Refused before any operation ran, and each refusal logged (the day log throttles them by peer).
    EXPECT_EQ(Fakes.Requests.size(), 1u);
    // Eight rows end in 421 and five in 403. The texts below belong to the first and the last
    // refused row, so the order of the table matters when rows are added.
    ASSERT_EQ(Fakes.Refusals.size(), 13u);
    EXPECT_EQ(Fakes.Refusals[0],
              "127.0.0.1 | HTTP GET /v1/status 来自 127.0.0.1：Host 不是本服务器的名称，已拒绝 (421)");
    EXPECT_EQ(Fakes.Refusals.back(),
              "127.0.0.1 | HTTP POST / 来自 127.0.0.1：来自其他网站的页面 (Origin)，已拒绝 (403)");
}

TEST_F(HttpRouterTest, WithoutAConfiguredTokenNoOperationRunsAndOtherPeersGetNothing)
{
    // A router of its own with an empty token and no further host names, since Ask would configure
    // the fixture's token.
    THttpRouter router(Fakes.Services(), "", "");
    // An empty credential equals the empty configured token byte for byte. A plain comparison
    // would let it in, so the empty token has to be refused before anything is compared; the Basic
    // row does the same with an empty name and password.
    EXPECT_EQ(router.Handle(Request("POST", "/v1/hand/read", "127.0.0.1", "Bearer ")).Status, 401);
    EXPECT_EQ(router.Handle(Request("POST", "/v1/hand/read", "127.0.0.1", "Basic Og==")).Status, 401);  // ":"
    EXPECT_EQ(router.Handle(Request("GET", "/healthz", "127.0.0.9")).Status, 401);
    // Reading from the loopback peer needs no token, so a server without one can still be watched
    // from its own machine.
    EXPECT_EQ(router.Handle(Request("GET", "/healthz", "127.0.0.1")).Status, 200);
    EXPECT_TRUE(Fakes.Requests.empty());
}

TEST_F(HttpRouterTest, OperationAnswersByReasonWithTheCallersIdentifier)
{
    struct TCase {
        THandOutcome Outcome;
        int Status;
    };
    // Reasons that lie with the tag or the requester give 409, those that lie with the reader give
    // 503. ReaderStatus carries the number 3, which has to reach the text of the answer as well.
    const std::vector<TCase> cases = {
        {{true, "0A1B2C3D", THandReason::Ok, 0}, 200},       {{false, "", THandReason::NoTag, 0}, 409},
        {{false, "", THandReason::TimedOutWaiting, 0}, 409}, {{false, "0A1B2C3D", THandReason::TagRemoved, 0}, 409},
        {{false, "", THandReason::PairingFailed, 0}, 409},   {{false, "", THandReason::NoReader, 0}, 503},
        {{false, "", THandReason::NoAnswer, 0}, 503},        {{false, "", THandReason::NoDevice, 0}, 503},
        {{false, "", THandReason::ReaderStatus, 3}, 503},    {{false, "", THandReason::RequesterGone, 0}, 409},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(ReasonToken(c.Outcome.Reason));
        // The fake operation returns this outcome whatever the request says, so the status and
        // body below depend on the outcome alone.
        Fakes.Next = c.Outcome;
        THttpRequest request =
            Request("POST", "/v1/hand/issue", "127.0.0.1", Bearer(), R"({"requestId": "pms-42", "waitSeconds": 5})");
        // Without this header the text would come in Chinese, and the comparison below expects
        // English.
        request.Headers["accept-language"] = "en-GB,en;q=0.9";
        const THttpReply reply = Ask(request);
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_EQ(reply.ContentType, "application/json");
        const json answer = json::parse(reply.Body);
        // The whole object is compared, so a member that is added, dropped or renamed fails here.
        // The identifier has to come back unchanged also when the operation failed.
        EXPECT_EQ(answer, json({{"requestId", "pms-42"},
                                {"ok", c.Outcome.Ok},
                                {"handNo", c.Outcome.HandNo},
                                {"reason", ReasonToken(c.Outcome.Reason)},
                                {"reasonText",
                                 ReasonText(c.Outcome.Reason, TAnswerLanguage::English, c.Outcome.ReaderStatus)}}));
    }
    // An answer of 409 or 503 still means that the operation ran: each of the ten rows reached the
    // device once. The count is asserted before the first request is read.
    ASSERT_EQ(Fakes.Requests.size(), cases.size());
    EXPECT_EQ(Fakes.Requests[0].Operation, THandOperationKind::Issue);
    EXPECT_EQ(Fakes.Requests[0].RequestId, "pms-42");
    EXPECT_EQ(Fakes.Requests[0].Peer, "127.0.0.1");
    // The body gives whole seconds and the request holds a duration, so the conversion of the unit
    // is checked too.
    EXPECT_EQ(Fakes.Requests[0].WaitForTag, std::chrono::seconds(5));
}

TEST_F(HttpRouterTest, AWaitEndedByTheStopIsAnswered503Stopping)
{
    // Unlike the other outcomes, this one is answered with an error object and without requestId,
    // ok or reason: the caller learns that the server is stopping and not how an operation ended.
    Fakes.Next = {false, "", THandReason::Stopping, 0};
    const THttpReply reply =
        Ask(Request("POST", "/v1/hand/erase", "127.0.0.1", Bearer(), R"({"requestId": "pms-43", "waitSeconds": 9})"));
    EXPECT_EQ(reply.Status, 503);
    EXPECT_EQ(json::parse(reply.Body), json({{"error", "stopping"}}));
}

TEST_F(HttpRouterTest, TheClientsConnectionTellsTheOperationWhetherItsRequesterIsGone)
{
    // Both values are tried, so a fixed answer in place of the client's own function would fail
    // one of the two rounds.
    for (const bool gone : {false, true}) {
        THttpRequest request = Request("POST", "/v1/hand/issue", "127.0.0.1", Bearer(), R"({"waitSeconds": 9})");
        request.ClientGone = [gone] { return gone; };
        Ask(request);
        // Checks that the function was handed on at all before the next line calls it.
        ASSERT_TRUE(Fakes.Requests.back().RequesterGone);
        EXPECT_EQ(Fakes.Requests.back().RequesterGone(), gone);
    }
}

TEST_F(HttpRouterTest, EachPathRunsItsOperationAndAnEmptyBodyTakesTheDefaults)
{
    // The request has no body at all, which is accepted and means an empty identifier and no
    // waiting for a tag; a body that is present has to be a JSON object.
    for (const auto& [path, kind] :
         std::vector<std::pair<std::string, THandOperationKind>>{{"/v1/hand/issue", THandOperationKind::Issue},
                                                                 {"/v1/hand/read", THandOperationKind::Read},
                                                                 {"/v1/hand/erase", THandOperationKind::Erase}}) {
        const THttpReply reply = Ask(Request("POST", path, "127.0.0.1", Bearer()));
        EXPECT_EQ(json::parse(reply.Body)["requestId"], "");
        // Calling back() on an empty vector is undefined, so an operation that never ran has to
        // stop the test here.
        ASSERT_FALSE(Fakes.Requests.empty());
        EXPECT_EQ(Fakes.Requests.back().Operation, kind);
        EXPECT_EQ(Fakes.Requests.back().WaitForTag, std::chrono::milliseconds(0));
    }
}

TEST_F(HttpRouterTest, ReasonTextFollowsAcceptLanguageChineseFirst)
{
    // The known language with the higher weight wins: in "en;q=0.5, ZH-tw;q=0.7" Chinese has 0.7
    // against 0.5, and neither the case nor the region matters. Languages without a text are
    // passed over, so "de, en;q=0.3" gives English despite its low weight. With no header or no
    // known language the answer is Chinese.
    const std::vector<std::pair<std::string, TAnswerLanguage>> cases = {
        {"", TAnswerLanguage::Chinese},
        {"fr-FR", TAnswerLanguage::Chinese},
        {"zh-CN,zh;q=0.9,en;q=0.8", TAnswerLanguage::Chinese},
        {"en-US,en;q=0.9", TAnswerLanguage::English},
        {"en;q=0.5, ZH-tw;q=0.7", TAnswerLanguage::Chinese},
        {"de, en;q=0.3", TAnswerLanguage::English},
    };
    Fakes.Next = {false, "", THandReason::NoTag, 0};
    for (const auto& [acceptLanguage, language] : cases) {
        SCOPED_TRACE(acceptLanguage);
        THttpRequest operation = Request("POST", "/v1/hand/read", "127.0.0.1", Bearer());
        THttpRequest page = Request("GET", "/");
        // One header drives both requests, so the answer to an operation and the page cannot drift
        // apart in how they choose the language.
        if (!acceptLanguage.empty())
            operation.Headers["accept-language"] = page.Headers["accept-language"] = acceptLanguage;
        EXPECT_EQ(json::parse(Ask(operation).Body)["reasonText"], ReasonText(THandReason::NoTag, language));
        const std::string lang = language == TAnswerLanguage::Chinese ? "<html lang=\"zh-CN\">" : "<html lang=\"en\">";
        EXPECT_NE(Ask(page).Body.find(lang), std::string::npos);
    }
}

TEST_F(HttpRouterTest, BadBodiesAreRefusedWith400AndNeverReachTheDevice)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{", "body is not valid JSON"},
        {"[]", "body must be a JSON object"},
        {"\"x\"", "body must be a JSON object"},
        {R"({"requestId": 7})", "requestId must be a string"},
        {R"({"requestId": "a\u0001b"})", "requestId must be at most 64 bytes without control characters"},
        {R"({"requestId": ")" + std::string(65, 'x') + "\"}",
         "requestId must be at most 64 bytes without control characters"},
        {R"({"waitSeconds": -1})", "waitSeconds must be a whole number from 0 to 60"},
        {R"({"waitSeconds": 61})", "waitSeconds must be a whole number from 0 to 60"},
        {R"({"waitSeconds": 1.5})", "waitSeconds must be a whole number from 0 to 60"},
        {R"({"waitSeconds": "5"})", "waitSeconds must be a whole number from 0 to 60"},
        {R"({"waitSecond": 5})", "unknown member: waitSecond"},
        {"{\"requestId\": \"\xff\"}", "body is not valid JSON"},
    };
    for (const auto& [body, error] : cases) {
        SCOPED_TRACE(body);
        // The token is right in each row, so the 400 comes from the body and not from the earlier
        // token rule.
        const THttpReply reply = Ask(Request("POST", "/v1/hand/erase", "127.0.0.1", Bearer(), body));
        EXPECT_EQ(reply.Status, 400);
        EXPECT_EQ(json::parse(reply.Body), json({{"error", error}}));
    }
    // A refusal sent after the operation had started would leave a tag changed although the caller
    // was told 400, so the body is checked in full first.
    EXPECT_TRUE(Fakes.Requests.empty());
}

TEST_F(HttpRouterTest, ReadinessNeedsTheReaderAndNoSilentReaderSinceItWasFound)
{
    struct TCase {
        bool Present;
        std::vector<THandReason> Operations;
        int Status;
        std::string Reason;
    };
    // An absent reader decides by itself, whatever the last operation said. With the reader
    // present, only NoAnswer among these reasons makes it unready. NoReader is still reported as
    // the reason but gives 200, because the reader was found again afterwards. RequesterGone and
    // Stopping leave the earlier result in place: after NoAnswer and then RequesterGone the answer
    // is still no-answer.
    const std::vector<TCase> cases = {
        {true, {}, 200, "ok"},
        {false, {}, 503, "no-reader"},
        {true, {THandReason::NoAnswer}, 503, "no-answer"},
        {true, {THandReason::NoAnswer, THandReason::Ok}, 200, "ok"},
        {true, {THandReason::NoReader}, 200, "no-reader"},  // found again since: stale
        {false, {THandReason::Ok}, 503, "no-reader"},
        {true, {THandReason::NoTag}, 200, "no-tag"},  // the guest's, not the reader's
        // A wait given up tells nothing of the reader.
        {true, {THandReason::NoAnswer, THandReason::RequesterGone}, 503, "no-answer"},
        {true, {THandReason::Ok, THandReason::Stopping}, 200, "ok"},
        {true, {THandReason::RequesterGone}, 200, "ok"},
    };
    for (const TCase& c : cases) {
        // New fakes for each row: the statistics keep the last operation, and with the fixture's
        // Fakes the outcome of one row would decide the readiness of the next.
        httptest::THttpFakes fakes;
        fakes.Reader.Present = c.Present;
        THttpRouter router(fakes.Services(), httptest::Token, "");
        for (const THandReason reason : c.Operations) {
            fakes.Next = {reason == THandReason::Ok, "", reason, 0};
            // The reply is ignored, since the call is made only to feed the outcome to the
            // statistics that readiness reads.
            router.Handle(Request("POST", "/v1/hand/read", "127.0.0.1", Bearer()));
        }
        const THttpReply reply = router.Handle(Request("GET", "/readyz"));
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_EQ(json::parse(reply.Body)["reason"], c.Reason);
        // The ready member has to agree with the status code, so a client may go by either of
        // them.
        EXPECT_EQ(json::parse(reply.Body)["ready"], c.Status == 200);
    }
}

TEST_F(HttpRouterTest, AChosenReaderMissingAmongOthersIsNamedByReadinessStatusAndMetrics)
{
    // The reader counts as missing because it is absent while two others are attached. Its name
    // holds a quote and a backslash on purpose, as both need escaping in JSON and in a metrics
    // label.
    Fakes.Reader = {false, "", false, "serial:KX\"2\\b", {"usb:1-1", "usb:1-3"}};
    const THttpReply ready = Ask(Request("GET", "/readyz"));
    EXPECT_EQ(ready.Status, 503);
    // No operation has run yet, so the reason no-reader comes from the reader's absence alone.
    EXPECT_EQ(json::parse(ready.Body), json({{"ready", false},
                                             {"readerPresent", false},
                                             {"reader", "serial:KX\"2\\b"},
                                             {"readerMissing", true},
                                             {"virtual", false},
                                             {"reason", "no-reader"}}));
    const json reader = json::parse(Ask(Request("GET", "/v1/status")).Body)["reader"];
    EXPECT_EQ(reader["missing"], true);
    EXPECT_EQ(reader["otherReaders"], json({"usb:1-1", "usb:1-3"}));
    const std::string metrics = Ask(Request("GET", "/metrics")).Body;
    // In the label the quote becomes \" and the backslash \\; this literal escapes them once more
    // for C++. The newlines at both ends pin the complete line, so a broken escape cannot pass as
    // part of a longer one.
    EXPECT_NE(metrics.find("\nkx720hand_reader_present{device=\"serial:KX\\\"2\\\\b\"} 0\n"), std::string::npos)
        << metrics;

    // The same absent reader with an empty list of others: nothing else is attached that it could
    // be missing among.
    Fakes.Reader = {false, "", false, "usb:1-2", {}};
    EXPECT_EQ(json::parse(Ask(Request("GET", "/readyz")).Body)["readerMissing"], false) << "no reader at all";
}

TEST_F(HttpRouterTest, MetricsCountAKnownSequenceOfOperations)
{
    // The durations are spread over the buckets of the histogram: 3 ms falls under 0.005 s, 40 ms
    // under 0.05, 700 ms under 1, and 12 s lies above the 10 s bucket.
    const std::vector<std::pair<THandReason, int>> sequence = {
        {THandReason::Ok, 3}, {THandReason::Ok, 40}, {THandReason::NoTag, 700}, {THandReason::NoReader, 12000}};
    for (const auto& [reason, milliseconds] : sequence) {
        Fakes.Next = {reason == THandReason::Ok, "", reason, 0};
        Fakes.Duration = std::chrono::milliseconds(milliseconds);
        Ask(Request("POST", "/v1/hand/read", "127.0.0.1", Bearer()));
    }
    Fakes.Next = {true, "0A1B2C3D", THandReason::Ok, 0};
    // Duration is still 12000 ms from the loop, so this operation would spoil the figures of read
    // if the two kinds shared a histogram.
    Ask(Request("POST", "/v1/hand/issue", "127.0.0.1", Bearer()));
    Fakes.Register.Failures = 2;
    Fakes.Register.LeftOut = 5;
    // Set after the operations and before the metrics are asked for: the reader's figures tell its
    // state at the time of the request, so the last good operation does not make it ready.
    Fakes.Reader.Present = false;
    const THttpReply reply = Ask(Request("GET", "/metrics"));
    EXPECT_EQ(reply.ContentType, "text/plain; version=0.0.4; charset=utf-8");
    // Buckets are cumulative: 1, 2 and 3 operations up to 0.005, 0.05 and 1 s, still 3 at 10 s,
    // and 4 at +Inf, which has to equal the count. The sum is 0.003 + 0.04 + 0.7 + 12 = 12.743 s.
    // The erase line shows that a series stands at 0 before its first operation.
    for (const std::string line : {
             "kx720hand_operations_total{operation=\"read\",reason=\"ok\"} 2\n",
             "kx720hand_operations_total{operation=\"read\",reason=\"no-tag\"} 1\n",
             "kx720hand_operations_total{operation=\"read\",reason=\"no-reader\"} 1\n",
             "kx720hand_operations_total{operation=\"issue\",reason=\"ok\"} 1\n",
             "kx720hand_operations_total{operation=\"erase\",reason=\"ok\"} 0\n",
             "kx720hand_operation_duration_seconds_bucket{operation=\"read\",le=\"0.005\"} 1\n",
             "kx720hand_operation_duration_seconds_bucket{operation=\"read\",le=\"0.05\"} 2\n",
             "kx720hand_operation_duration_seconds_bucket{operation=\"read\",le=\"1\"} 3\n",
             "kx720hand_operation_duration_seconds_bucket{operation=\"read\",le=\"10\"} 3\n",
             "kx720hand_operation_duration_seconds_bucket{operation=\"read\",le=\"+Inf\"} 4\n",
             "kx720hand_operation_duration_seconds_sum{operation=\"read\"} 12.743\n",
             "kx720hand_operation_duration_seconds_count{operation=\"read\"} 4\n",
             "kx720hand_register_write_failures_total 2\n",
             "kx720hand_register_rows_left_out_total 5\n",
             "kx720hand_reader_present{device=\"usb:1-1\"} 0\n",
             "kx720hand_reader_ready 0\n",
             "kx720hand_reader_virtual 0\n",
             "kx720hand_start_time_seconds 1700000000\n",
         })
        EXPECT_NE(reply.Body.find(line), std::string::npos) << line;
    // What this program is not told is left out rather than shown as 0.
    EXPECT_EQ(reply.Body.find("kx720hand_connections_open"), std::string::npos);
    EXPECT_EQ(reply.Body.find("kx720hand_log_today_bytes"), std::string::npos);
    EXPECT_EQ(reply.Body.find("process_"), std::string::npos);
}

TEST_F(HttpRouterTest, MetricsTellTheReadersReadinessAndWhetherItIsVirtualAndTheProcess)
{
    Fakes.Reader.Virtual = true;
    // The fakes leave LogBytesToday and Process unset, so this test fills them in on its own copy
    // and makes the router itself instead of using Ask.
    THttpServices services = Fakes.Services();
    services.LogBytesToday = [] { return uint64_t{4096}; };
    // In order: the start time, the CPU seconds, the resident bytes, the open descriptors and
    // their limit. The two fractional values come out with three decimals, 1.5 as 1.500.
    services.Process = [] { return TProcessFigures{1799999999.25, 1.5, 12582912, 9, 1024}; };
    const THttpRouter router(std::move(services), httptest::Token, AllowedHosts);
    const std::string body = router.Handle(Request("GET", "/metrics")).Body;
    // The newline in front keeps a name from matching the end of a longer one, and the TYPE line
    // is matched together with its value because it has to stand directly before it. CPU time is a
    // counter, the others are gauges.
    for (const std::string line : {
             "\nkx720hand_reader_ready 1\n",
             "\nkx720hand_reader_virtual 1\n",
             "\n# TYPE kx720hand_log_today_bytes gauge\nkx720hand_log_today_bytes 4096\n",
             "\n# TYPE process_start_time_seconds gauge\nprocess_start_time_seconds 1799999999.250\n",
             "\n# TYPE process_cpu_seconds_total counter\nprocess_cpu_seconds_total 1.500\n",
             "\n# TYPE process_resident_memory_bytes gauge\nprocess_resident_memory_bytes 12582912\n",
             "\n# TYPE process_open_fds gauge\nprocess_open_fds 9\n",
             "\n# TYPE process_max_fds gauge\nprocess_max_fds 1024\n",
         })
        EXPECT_NE(body.find(line), std::string::npos) << line << body;
    EXPECT_EQ(body.find("kx720hand_log_bytes_today"), std::string::npos) << "renamed";
}

TEST_F(HttpRouterTest, StatusShowsTodaysCountsTheLastOperationsAndTheTagsOut)
{
    // The tag went out years ago, so its age exceeds a day whenever the test runs, and the Chinese
    // age text has to hold the unit for days. Only the lower bound is checked, since the age grows
    // with the clock.
    Fakes.Register.Tags = {{"0A1B2C3D", "2020-01-02 03:04:05", "desk-1", "192.168.1.10"}};
    Fakes.Next = {false, "", THandReason::NoTag, 0};
    Ask(Request("POST", "/v1/hand/read", "127.0.0.1", Bearer(), R"({"requestId":"r1"})"));
    Fakes.Next = {true, "0A1B2C3D", THandReason::Ok, 0};
    Ask(Request("POST", "/v1/hand/issue", "127.0.0.1", Bearer(), R"({"requestId":"r2"})"));
    const json status = json::parse(Ask(Request("GET", "/v1/status")).Body);
    EXPECT_EQ(status["version"], "1.1.0.0");
    // The failed read came first and the good issue last, so the reason is ok. The request names
    // no language, hence the Chinese text.
    EXPECT_EQ(status["reader"], json({{"present", true},
                                      {"device", "/dev/hidraw3"},
                                      {"name", "usb:1-1"},
                                      {"missing", false},
                                      {"otherReaders", json::array()},
                                      {"virtual", false},
                                      {"ready", true},
                                      {"reason", "ok"},
                                      {"reasonText", "成功"}}));
    // Counts are kept for each pair of operation and reason: read with no-tag and issue with ok
    // make two entries.
    EXPECT_EQ(status["today"]["counts"].size(), 2u);
    ASSERT_EQ(status["recent"].size(), 2u);
    EXPECT_EQ(status["recent"][0]["requestId"], "r2");  // newest first
    EXPECT_EQ(status["recent"][0]["handNo"], "0A1B2C3D");
    // The 30 ms that the fakes report for an operation unless a test sets another duration.
    EXPECT_EQ(status["recent"][0]["durationMs"], 30);
    EXPECT_EQ(status["recent"][1]["reason"], "no-tag");
    ASSERT_EQ(status["tagsOut"].size(), 1u);
    EXPECT_EQ(status["tagsOut"][0]["handNo"], "0A1B2C3D");
    EXPECT_GT(status["tagsOut"][0]["ageSeconds"].get<int64_t>(), 86400);
    EXPECT_NE(status["tagsOut"][0]["ageText"].get<std::string>().find("天 "), std::string::npos);

    Fakes.WithRegister = false;
    // Null and not an empty list: without a register it is unknown which tags are out, whereas an
    // empty list would say that none are.
    EXPECT_TRUE(json::parse(Ask(Request("GET", "/v1/status")).Body)["tagsOut"].is_null());
}

// The page shows what the status says in words of the page's language; the tokens stay beside them for programs
// (and the page's tooltips).
TEST_F(HttpRouterTest, StatusCarriesTheWordsOfItsLanguageBesideTheTokens)
{
    Fakes.Reader.Virtual = true;
    // At 54 seconds the age is still given in seconds, and a slow run has a few seconds to spare
    // before it reaches a minute.
    Fakes.Register.Tags = {{"0A1B2C3D", LocalTimeText(std::chrono::system_clock::now() - std::chrono::seconds(54)),
                            "desk-1", "192.168.1.10"}};
    // The status number 7 must show in the single operation's text but not in the count's, as a
    // count may cover several numbers.
    Fakes.Next = {false, "", THandReason::ReaderStatus, 7};
    Ask(Request("POST", "/v1/hand/read", "127.0.0.1", Bearer()));
    Fakes.Next = {false, "", THandReason::NoTag, 0};
    Ask(Request("POST", "/v1/hand/erase", "127.0.0.1", Bearer()));
    // Count is compared as a whole object, Recent and Reader only by the members they name, since
    // the real ones also hold values such as times. The no-tag operation ran last, so it gives the
    // reader's reason, and the reader stays ready.
    const struct {
        const char* AcceptLanguage;
        json Count, Recent, Reader;
        std::string Age;
    } cases[] = {
        {"zh-CN",
         {{"operation", "read"},
          {"operationText", "读手牌"},
          {"reason", "reader-status"},
          {"reasonText", "读卡器报告状态"},
          {"count", 1}},
         {{"operationText", "注销手牌"},
          {"resultText", "失败"},
          {"reasonText", "读卡器上没有手牌，或手牌不属于本系统"}},
         {{"virtual", true},
          {"ready", true},
          {"reason", "no-tag"},
          {"reasonText", "读卡器上没有手牌，或手牌不属于本系统"}},
         "秒"},
        {"en",
         {{"operation", "read"},
          {"operationText", "read"},
          {"reason", "reader-status"},
          {"reasonText", "the reader reported status"},
          {"count", 1}},
         {{"operationText", "erase"},
          {"resultText", "failed"},
          {"reasonText", "no tag on the reader, or a tag of another system"}},
         {{"virtual", true},
          {"ready", true},
          {"reason", "no-tag"},
          {"reasonText", "no tag on the reader, or a tag of another system"}},
         "s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.AcceptLanguage);
        THttpRequest request = Request("GET", "/v1/status");
        request.Headers["accept-language"] = c.AcceptLanguage;
        const json status = json::parse(Ask(request).Body);
        EXPECT_EQ(status["today"]["counts"][0], c.Count) << status["today"];
        for (const auto& [key, value] : c.Recent.items())
            EXPECT_EQ(status["recent"][0][key], value) << key;
        // The older operation's text is the count's text with the number added: after a space in
        // English, directly in Chinese.
        EXPECT_EQ(status["recent"][1]["reasonText"],
                  c.Count["reasonText"].get<std::string>() + (c.Age == std::string("s") ? " 7" : "7"));
        for (const auto& [key, value] : c.Reader.items())
            EXPECT_EQ(status["reader"][key], value) << key;
        const std::string age = status["tagsOut"][0]["ageText"];
        // Two digits and the unit are the most that may stand here. Sizes are in bytes, so the
        // Chinese unit alone takes three and its whole text at most five.
        EXPECT_TRUE(age.ends_with(c.Age) && age.size() <= 2 + std::string(c.Age).size()) << age;
        EXPECT_FALSE(status["uptimeText"].get<std::string>().empty());
    }
}

TEST_F(HttpRouterTest, RegisterQueriesAreCheckedAndPassedOn)
{
    Fakes.Register.RowsHeld = {
        {"2024-03-05 14:07:09", "desk-1", "127.0.0.1", "IssueHand", "0A1B2C3D", true, "ok", "r"}};
    // Two tags with different hand numbers, so that a query for one hand can be told from a query
    // for the lot.
    Fakes.Register.Tags = {{"0A1B2C3D", "2024-03-05 14:07:09", "desk-1", "127.0.0.1"},
                           {"11111111", "2024-03-05 15:00:00", "desk-2", "127.0.0.1"}};
    struct TCase {
        std::string Since, Hand, Out;
        int Status;
        std::string BodyHolds;
    };
    // The accepted rows show that a date may stand with or without a time and that a hand number
    // may be written in lower case. Among the refused ones are a month without its leading zero, a
    // day February lacks, the hour 24 and a hand number of seven digits.
    const std::vector<TCase> cases = {
        {"", "", "", 200, "\"operation\":\"IssueHand\""},
        {"2024-03-05", "0a1b2c3d", "", 200, "\"rows\""},
        {"2024-03-05 14:00:00", "", "1", 200, "\"11111111\""},
        {"", "0A1B2C3D", "1", 200, "\"tagsOut\":[{"},
        {"yesterday", "", "", 400, "since must be"},
        {"2024-3-5", "", "", 400, "since must be"},
        // The calendar's rule, as on the command line.
        {"2024-02-30", "", "", 400, "since must be"},
        {"2024-03-05 24:00:00", "", "", 400, "since must be"},
        {"", "0A1B2C3", "", 400, "hand must be"},
        {"", "", "yes", 400, "out must be"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Since + "|" + c.Hand + "|" + c.Out);
        THttpRequest request = Request("GET", "/v1/register");
        if (!c.Since.empty())
            request.Query["since"] = c.Since;
        if (!c.Hand.empty())
            request.Query["hand"] = c.Hand;
        if (!c.Out.empty())
            request.Query["out"] = c.Out;
        const THttpReply reply = Ask(request);
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_NE(reply.Body.find(c.BodyHolds), std::string::npos) << reply.Body;
    }
    // Only the two accepted rows without out=1 read the rows; those with it go to TagQueries, and
    // the refused ones do not reach the register at all.
    ASSERT_EQ(Fakes.Register.Queries.size(), 2u);
    // The fake register ignores Since when it chooses rows, so the value handed on is checked
    // here. The hand number arrives in upper case although the request had it in lower case,
    // because the register compares it exactly.
    EXPECT_EQ(Fakes.Register.Queries[1].Since, "2024-03-05");
    EXPECT_EQ(Fakes.Register.Queries[1].HandNo, "0A1B2C3D");
    // out=1 with a hand keeps that tag alone.
    THttpRequest one = Request("GET", "/v1/register");
    one.Query = {{"hand", "11111111"}, {"out", "1"}};
    EXPECT_EQ(json::parse(Ask(one).Body)["tagsOut"].size(), 1u);

    Fakes.WithRegister = false;
    // With no register there is nothing to read, and that has to be an error rather than an empty
    // page.
    EXPECT_EQ(Ask(Request("GET", "/v1/register")).Status, 503);
}

// A page at a time: limit (default 500, at most 5000) and the cursor of next, until next is null; the rows
// asked for reach the register with the page's cursor, and a store that cannot be read is no empty page.
TEST_F(HttpRouterTest, RegisterPagesByLimitAndCursor)
{
    // Each row's requestId is its place, so the identifiers gathered later show order, gaps and
    // repeats. 1203 is above the default of 500 and no multiple of the 400 used for paging, which
    // leaves a short last page.
    for (int i = 0; i < 1203; ++i)
        Fakes.Register.RowsHeld.push_back(
            {"2024-03-05 14:07:09", "desk-1", "127.0.0.1", "ReadHand", "0A1B2C3D", true, "ok", std::to_string(i)});
    const auto page = [this](const std::map<std::string, std::string>& query) {
        THttpRequest request = Request("GET", "/v1/register");
        request.Query = query;
        return Ask(request);
    };
    struct TCase {
        std::string Limit;
        int Status;
        size_t Rows;
    };
    // Both ends of the range are accepted and their neighbours 0 and 5001 refused. The text is
    // parsed whole, so "12x" does not pass as 12, and a number too large for 64 bits is refused
    // instead of wrapping round to some other limit.
    for (const TCase& c : std::vector<TCase>{{"", 200, 500},
                                             {"1", 200, 1},
                                             {"5000", 200, 1203},
                                             {"0", 400, 0},
                                             {"5001", 400, 0},
                                             {"-1", 400, 0},
                                             {"12x", 400, 0},
                                             {"99999999999999999999", 400, 0}}) {
        SCOPED_TRACE(c.Limit);
        // An empty Limit leaves the parameter out, which asks for the default.
        const THttpReply reply = page(c.Limit.empty() ? std::map<std::string, std::string>{}
                                                      : std::map<std::string, std::string>{{"limit", c.Limit}});
        EXPECT_EQ(reply.Status, c.Status);
        if (c.Status == 200)
            EXPECT_EQ(json::parse(reply.Body)["rows"].size(), c.Rows);
        else
            EXPECT_EQ(json::parse(reply.Body)["error"], "limit must be a whole number from 1 to 5000");
    }

    std::vector<std::string> ids;
    std::map<std::string, std::string> query{{"limit", "400"}};
    // Pages of 400, 400, 400 and 3 rows end this after four rounds. The bound of ten keeps a
    // cursor that does not advance from looping for ever; the size check below then fails.
    for (int pages = 0; pages < 10; ++pages) {
        const json answer = json::parse(page(query).Body);
        for (const json& row : answer["rows"])
            ids.push_back(row["requestId"]);
        if (answer["next"].is_null())
            break;
        // Only the cursor changes between pages, while the limit has to be sent again each time.
        query["cursor"] = answer["next"];
    }
    ASSERT_EQ(ids.size(), 1203u);
    EXPECT_EQ(ids.front(), "0");
    EXPECT_EQ(ids.back(), "1202");
    // One more than the page is asked for, to know whether another follows.
    EXPECT_EQ(Fakes.Register.Queries.back().Limit, 401u);
    // The cursor is the key of the last row already given, and the next page starts after it. Rows
    // 0 to 1199 fill three pages, so the fourth is asked for after 1199, 00000000000004af. Keys
    // are padded to 16 digits, which makes their order as text the order of the rows. Both checks
    // read the last query, so they must come before any further request.
    EXPECT_EQ(Fakes.Register.Queries.back().After, httptest::TFakeRegister::KeyOf(1199));

    // A cursor comes back from the client and is checked like any other input: these are a short
    // text with a letter outside the hex digits, a key followed by a quote, and 65 digits.
    for (const std::string& bad : {std::string("X1"), std::string("0000000000000001'"), std::string(65, '0')})
        EXPECT_EQ(page({{"cursor", bad}}).Status, 400) << bad;
    // The fake still hands over its rows and only then reports the failure, so an answer that
    // ignored the register's result would be 200 with a full page.
    Fakes.Register.Readable = false;
    const THttpReply unreadable = page({});
    EXPECT_EQ(unreadable.Status, 503);
    EXPECT_EQ(json::parse(unreadable.Body)["error"], "the register cannot be read");
}

// However many tags are out, the status lists the 100 out longest and counts them all (503 when the store cannot
// be read); out=1 pages them.
TEST_F(HttpRouterTest, StatusBoundsTheTagsOutAndCountsThem)
{
    for (int i = 0; i < 250; ++i) {
        // Eight hex digits and the closing zero byte. The number is the tag's place in the
        // register, so the numbers found below tell which tags were listed.
        char handNo[9];
        std::snprintf(handNo, sizeof handNo, "%08X", i);
        Fakes.Register.Tags.push_back({handNo, "2024-03-05 14:07:09", "desk-1", "127.0.0.1"});
    }
    const json status = json::parse(Ask(Request("GET", "/v1/status")).Body);
    ASSERT_EQ(status["tagsOut"].size(), 100u);
    EXPECT_EQ(status["tagsOut"][0]["handNo"], "00000000");
    // Place 99 is 63 in hex: the list holds the first hundred tags in the order the register gives
    // them, while the count below covers all 250.
    EXPECT_EQ(status["tagsOut"][99]["handNo"], "00000063");
    EXPECT_EQ(status["tagsOutCount"], 250);

    THttpRequest out = Request("GET", "/v1/register");
    out.Query = {{"out", "1"}, {"limit", "200"}};
    const json first = json::parse(Ask(out).Body);
    EXPECT_EQ(first["tagsOut"].size(), 200u);
    // The cursor from the first answer goes back unchanged, with the same out and limit, or the
    // second page would be taken from another list.
    out.Query["cursor"] = first["next"];
    const json second = json::parse(Ask(out).Body);
    ASSERT_EQ(second["tagsOut"].size(), 50u);
    // C8 is 200, the place right after the first page of 200, so no tag is skipped or repeated
    // between the pages.
    EXPECT_EQ(second["tagsOut"][0]["handNo"], "000000C8");
    EXPECT_TRUE(second["next"].is_null());

    // The tags read until the store failed are no count of the tags out.
    Fakes.Register.Readable = false;
    const THttpReply unreadable = Ask(Request("GET", "/v1/status"));
    EXPECT_EQ(unreadable.Status, 503);
    EXPECT_EQ(json::parse(unreadable.Body)["error"], "the register cannot be read");
}

TEST_F(HttpRouterTest, PageAllowsNothingOutsideItself)
{
    const THttpReply reply = Ask(Request("GET", "/"));
    EXPECT_EQ(reply.ContentType, "text/html; charset=utf-8");
    const std::string policy = HeaderOf(reply, "Content-Security-Policy");
    // With default-src 'none' anything not named is blocked, and the hash admits only an inline
    // script whose content has that digest. A changed script therefore needs a new hash, or the
    // browser will not run it.
    EXPECT_TRUE(policy.starts_with("default-src 'none'; script-src 'sha256-")) << policy;
    // Needed beside default-src 'none', which would otherwise block the page's requests to its own
    // server too.
    EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos);
    // Covers 'unsafe-inline' and 'unsafe-eval' at once; either would loosen what the hash
    // restricts.
    EXPECT_EQ(policy.find("unsafe"), std::string::npos);
    // No address outside the page: nothing to fetch from elsewhere.
    EXPECT_EQ(reply.Body.find("http:"), std::string::npos);
    EXPECT_EQ(reply.Body.find("https:"), std::string::npos);
    EXPECT_EQ(reply.Body.find(" src="), std::string::npos);
}

}  // namespace

// Calls the page function directly, without a router. The number in the headings comes from the
// constant that bounds the statistics, so changing that constant changes the page along with it.
TEST(HttpStatusPage, NamesAsManyLastOperationsAsTheStatisticsKeep)
{
    const std::string page = StatusPageHtml(false);
    const std::string count = std::to_string(THandOperationStatistics::RecentCount);
    // One page holds the heading in both languages, whichever it was asked for. The quotes are
    // part of the search, so the complete text is compared.
    EXPECT_NE(page.find("\"Last " + count + " operations\""), std::string::npos);
    EXPECT_NE(page.find("\"最近 " + count + " 次操作\""), std::string::npos);
    // A placeholder still in the page would be shown to the user as it stands; this catches one
    // left in any other place than the two headings.
    EXPECT_EQ(page.find("{RecentCount}"), std::string::npos);
}
