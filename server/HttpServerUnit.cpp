/*
 * Turns listen settings and a handler into a running HTTP service. Start checks the port and the
 * address, wraps the peer list, the handler and the closing sink in three callbacks and passes
 * them to StartHttpService, which does the socket work. The callbacks capture this and run on the
 * service's threads, so the service must end before the server's members do; the destructor calls
 * Stop for that.
 */
#include "server/HttpServerUnit.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "common/AsciiCaseUnit.h"
#include "common/PeerFilterUnit.h"
#include "common/TranslationUnit.h"
#include "interface/SocketUnit.h"

std::string THttpRequest::Header(const std::string& name) const
{
    // The match is exact against lower-case keys: "host" finds the header, "Host" gives "".
    const auto found = Headers.find(name);
    return found == Headers.end() ? std::string() : found->second;
}

THttpReply BodyTooLargeReply()
{
    return {413, "text/plain; charset=utf-8", "request body too large\n", {}};
}

THttpServer::THttpServer(THandler handler, TClosingSink closing)
    : FHandler(std::move(handler))
    , FClosing(std::move(closing))
{
}

THttpServer::~THttpServer()
{
    Stop();
}

void THttpServer::Start(const THttpListen& listen)
{
    const std::string failure = Format(Tr("cannot listen for HTTP on %1 port %2: "), listen.Address, listen.Port);
    if (!IsListenPort(listen.Port))
        throw std::runtime_error(failure + Tr("the port is out of range 0-65535"));
    std::error_code error;
    const asio::ip::address address = asio::ip::make_address(listen.Address, error);
    if (error)
        throw std::runtime_error(failure + error.message());
    THttpServiceCalls calls;
    calls.Admit = [this, allowedPeers = TPeerFilter::Parse(listen.AllowedPeers)](const asio::ip::address& peer) {
        if (allowedPeers.Admits(peer))
            return true;
        if (FClosing)
            FClosing(THttpClosing::NotAllowed, peer.to_string());
        return false;
    };
    // A std::exception from the handler becomes a plain 500, and its text is not sent to the
    // client.
    calls.Answer = [this](const THttpRequest& request) {
        try {
            return FHandler(request);
        } catch (const std::exception&) {
            return THttpReply{500, "text/plain; charset=utf-8", "internal error\n", {}};
        }
    };
    calls.Closing = [this](THttpClosing why, const asio::ip::address& peer) {
        if (FClosing)
            FClosing(why, peer.to_string());
    };
    try {
        FService = StartHttpService(address, listen, std::move(calls));
    } catch (const std::runtime_error& refused) {
        throw std::runtime_error(failure + refused.what());
    }
    // Asked of the service, since listen.Port may be 0 for a free port.
    FLocalPort = FService->LocalPort();
}

void THttpServer::Stop()
{
    if (!FService)
        return;
    FService->Stop(StopWait);
    FService.reset();
    FLocalPort = 0;
}
