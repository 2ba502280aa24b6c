#include "server/HttpServerUnit.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <asio/ip/tcp.hpp>

#include "common/AsciiCaseUnit.h"
#include "common/PeerFilterUnit.h"
#include "common/TranslationUnit.h"

namespace {

// Headers and the request line together; larger requests are refused by the library with 431 or 413.
constexpr std::size_t ConnectionMemoryBytes = 16 * 1024;

// The library counts the idle time in whole seconds.
unsigned IdleSeconds(std::chrono::milliseconds idle)
{
    return static_cast<unsigned>(std::chrono::ceil<std::chrono::seconds>(std::max(idle, idle.zero())).count());
}

asio::ip::address PeerAddress(const sockaddr* address)
{
    if (!address)
        return {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return asio::ip::address_v4(ntohl(v4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), v6->sin6_addr.s6_addr, bytes.size());
        return TPeerFilter::Plain(asio::ip::address_v6(bytes));
    }
    return {};
}

asio::ip::address LocalAddress(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (!socket || ::getsockname(socket->connect_fd, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return {};
    return PeerAddress(reinterpret_cast<const sockaddr*>(&local));
}

// What one request gathers between the library's calls.
struct TRequestContext {
    std::string Body;
    bool TooLarge = false;
};

MHD_Result CollectValue(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* values = static_cast<std::map<std::string, std::string>*>(cls);
    if (key)
        values->emplace(AsciiLowerCase(key), value ? value : "");
    return MHD_YES;
}

MHD_Result CollectArgument(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* values = static_cast<std::map<std::string, std::string>*>(cls);
    if (key)
        values->emplace(key, value ? value : "");
    return MHD_YES;
}

MHD_Result Queue(MHD_Connection* connection, const THttpReply& reply)
{
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.Body.size(), const_cast<char*>(reply.Body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    if (!reply.ContentType.empty())
        MHD_add_response_header(response, "Content-Type", reply.ContentType.c_str());
    for (const auto& [name, value] : reply.Headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.Status), response);
    MHD_destroy_response(response);
    return queued;
}

THttpReply TooLargeReply()
{
    return {413, "text/plain; charset=utf-8", "request body too large\n", {}};
}

// Asks the client's socket without reading from it: its FIN or reset.
std::function<bool()> ClientGoneOf(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info)
        return {};
    const int socket = info->connect_fd;
    return [socket] {
        pollfd looked{socket, POLLRDHUP, 0};
        return ::poll(&looked, 1, 0) > 0 && (looked.revents & (POLLRDHUP | POLLERR | POLLHUP)) != 0;
    };
}

}  // namespace

std::string THttpRequest::Header(const std::string& name) const
{
    const auto found = Headers.find(name);
    return found == Headers.end() ? std::string() : found->second;
}

struct THttpServer::TState {
    THandler Handler;
    TClosingSink Closing;
    TPeerFilter AllowedPeers;
    std::size_t MaxBodyBytes = 0;
    std::unique_ptr<THttpConnectionGuard> Guard;
    MHD_Daemon* Daemon = nullptr;
    // Requests begun and not yet completed (their reply sent or their connection gone).
    std::mutex UnderWayLock;
    std::condition_variable UnderWayDone;
    std::size_t UnderWay = 0;  // guarded by UnderWayLock

    void Begin()
    {
        std::lock_guard guard(UnderWayLock);
        ++UnderWay;
    }

    static MHD_Result Accept(void* cls, const sockaddr* address, socklen_t)
    {
        auto* state = static_cast<TState*>(cls);
        const asio::ip::address peer = PeerAddress(address);
        if (state->AllowedPeers.Admits(peer))
            return MHD_YES;
        if (state->Closing)
            state->Closing(THttpClosing::NotAllowed, peer.to_string());
        return MHD_NO;
    }

    // Called on the accepting thread for a new connection, before its own thread runs, and once more as it goes.
    static void Connection(void* cls, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code)
    {
        auto* state = static_cast<TState*>(cls);
        auto* entry = static_cast<THttpConnectionGuard::TEntry*>(*socketContext);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            if (entry)
                state->Guard->Closed(*entry);
            *socketContext = nullptr;
            return;
        }
        const MHD_ConnectionInfo* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo* client = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (!socket)
            return;
        entry = state->Guard->Admit(socket->connect_fd, PeerAddress(client ? client->client_addr : nullptr));
        // No room: its thread reads the end and closes it without an answer.
        if (!entry)
            ::shutdown(socket->connect_fd, SHUT_RDWR);
        *socketContext = entry;
    }

    static THttpConnectionGuard::TEntry* EntryOf(MHD_Connection* connection)
    {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<THttpConnectionGuard::TEntry*>(info->socket_context) : nullptr;
    }

    void RequestIn(MHD_Connection* connection) const
    {
        if (THttpConnectionGuard::TEntry* entry = EntryOf(connection))
            Guard->RequestIn(*entry);
    }

    static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                             const char* uploadData, size_t* uploadDataSize, void** requestContext)
    {
        auto* state = static_cast<TState*>(cls);
        auto* context = static_cast<TRequestContext*>(*requestContext);
        if (!context) {
            // Headers are in; refuse an announced oversize body before any of it is read.
            context = new TRequestContext;
            *requestContext = context;
            state->Begin();
            const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
            if (length && std::strtoull(length, nullptr, 10) > state->MaxBodyBytes)
                context->TooLarge = true;
            if (!context->TooLarge)
                return MHD_YES;
            state->RequestIn(connection);
            return Queue(connection, TooLargeReply());
        }
        if (*uploadDataSize > 0) {
            if (context->Body.size() + *uploadDataSize > state->MaxBodyBytes)
                context->TooLarge = true;
            else
                context->Body.append(uploadData, *uploadDataSize);
            *uploadDataSize = 0;
            return MHD_YES;
        }
        state->RequestIn(connection);
        if (context->TooLarge)
            return Queue(connection, TooLargeReply());
        THttpRequest request;
        request.Method = method ? method : "";
        request.Path = url ? url : "";
        request.Body = std::move(context->Body);
        MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectValue, &request.Headers);
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, CollectArgument, &request.Query);
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        request.Peer = PeerAddress(info ? info->client_addr : nullptr).to_string();
        request.ClientGone = ClientGoneOf(connection);
        request.Local = LocalAddress(connection).to_string();
        THttpReply reply;
        try {
            reply = state->Handler(request);
        } catch (const std::exception&) {
            reply = {500, "text/plain; charset=utf-8", "internal error\n", {}};
        }
        return Queue(connection, reply);
    }

    // A kept connection then waits for its next request.
    static void Completed(void* cls, MHD_Connection* connection, void** requestContext, MHD_RequestTerminationCode)
    {
        auto* state = static_cast<TState*>(cls);
        if (THttpConnectionGuard::TEntry* entry = EntryOf(connection))
            state->Guard->AwaitNextRequest(*entry);
        if (!*requestContext)
            return;
        delete static_cast<TRequestContext*>(*requestContext);
        *requestContext = nullptr;
        std::lock_guard guard(state->UnderWayLock);
        if (--state->UnderWay == 0)
            state->UnderWayDone.notify_all();
    }
};

THttpServer::THttpServer(THandler handler, TClosingSink closing)
    : FState(std::make_unique<TState>())
{
    FState->Handler = std::move(handler);
    FState->Closing = std::move(closing);
}

THttpServer::~THttpServer()
{
    Stop();
}

void THttpServer::Start(const THttpListen& listen)
{
    const std::string failure = Format(Tr("cannot listen for HTTP on %1 port %2: "), listen.Address, listen.Port);
    if (listen.Port < 0 || listen.Port > 65535)
        throw std::runtime_error(failure + Tr("the port is out of range 0-65535"));
    std::error_code error;
    const asio::ip::address address = asio::ip::make_address(listen.Address, error);
    if (error)
        throw std::runtime_error(failure + error.message());
    const asio::ip::tcp::endpoint endpoint(address, static_cast<uint16_t>(listen.Port));
    const int socket = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // "::" serves IPv4 peers too, as the PMS port does.
    const int v6Only = address.is_v6() && !address.is_unspecified() ? 1 : 0;
    if (socket < 0 || ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        (address.is_v6() && ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only) != 0) ||
        ::bind(socket, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0 ||
        ::listen(socket, SOMAXCONN) != 0) {
        const std::string reason = std::system_category().message(errno);
        if (socket >= 0)
            ::close(socket);
        throw std::runtime_error(failure + reason);
    }
    sockaddr_storage bound{};
    socklen_t boundSize = sizeof bound;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &boundSize);
    FState->AllowedPeers = TPeerFilter::Parse(listen.AllowedPeers);
    FState->MaxBodyBytes = listen.MaxBodyBytes;
    FState->Guard = std::make_unique<THttpConnectionGuard>(
        THttpConnectionGuard::TLimits{listen.MaxConnections, listen.MaxConnectionsPerPeer, listen.RequestDeadline},
        [state = FState.get()](THttpClosing why, const asio::ip::address& peer) {
            if (state->Closing)
                state->Closing(why, peer.to_string());
        });
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC;
    if (address.is_v6())
        flags |= MHD_USE_IPv6;
    FState->Daemon = MHD_start_daemon(
        flags, 0, &TState::Accept, FState.get(), &TState::Access, FState.get(), MHD_OPTION_LISTEN_SOCKET, socket,
        // The guard keeps the limits; the library's own leaves room for the connections on their way out.
        MHD_OPTION_CONNECTION_LIMIT, 2 * listen.MaxConnections, MHD_OPTION_CONNECTION_TIMEOUT,
        IdleSeconds(listen.IdleTimeout), MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemoryBytes,
        MHD_OPTION_NOTIFY_COMPLETED, &TState::Completed, FState.get(), MHD_OPTION_NOTIFY_CONNECTION,
        &TState::Connection, FState.get(), MHD_OPTION_END);
    if (!FState->Daemon) {
        FState->Guard.reset();
        ::close(socket);
        throw std::runtime_error(failure + Tr("the HTTP library did not start"));
    }
    FLocalPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                   : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

void THttpServer::Stop()
{
    if (!FState->Daemon)
        return;
    // No new connections; the replies under way (a wait ended by the stop among them) still reach their
    // clients before the connections close.
    const MHD_socket listening = MHD_quiesce_daemon(FState->Daemon);
    {
        std::unique_lock lock(FState->UnderWayLock);
        FState->UnderWayDone.wait_for(lock, StopWait, [this] { return FState->UnderWay == 0; });
    }
    MHD_stop_daemon(FState->Daemon);
    if (listening != MHD_INVALID_SOCKET)
        ::close(listening);
    FState->Daemon = nullptr;
    FState->Guard.reset();
    FLocalPort = 0;
}
