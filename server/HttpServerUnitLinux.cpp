#include "server/HttpServerUnit.h"

#include <microhttpd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "common/AsciiCaseUnit.h"
#include "common/TranslationUnit.h"
#include "interface/SocketUnit.h"

namespace {

// Headers and the request line together; larger requests are refused by the library with 431 or 413.
constexpr std::size_t ConnectionMemoryBytes = 16 * 1024;

// The library counts the idle time in whole seconds.
unsigned IdleSeconds(std::chrono::milliseconds idle)
{
    return static_cast<unsigned>(std::chrono::ceil<std::chrono::seconds>(std::max(idle, idle.zero())).count());
}

// The socket of a connection, NoSocket when the library does not say.
TSocketHandle SocketOf(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info ? info->connect_fd : NoSocket;
}

asio::ip::address PeerOf(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return AddressOf(info ? info->client_addr : nullptr);
}

// What one request gathers between the library's calls.
struct TRequestGathering {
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

// Asks the client's socket without reading from it: its FIN or reset.
std::function<bool()> ClientGoneOf(MHD_Connection* connection)
{
    const TSocketHandle socket = SocketOf(connection);
    if (socket == NoSocket)
        return {};
    return [socket] {
        const TSocketLook looked = LookAtSocket(socket, TSocketEvent::PeerFinished, std::chrono::milliseconds(0));
        return looked.PeerFinished || looked.Ended;
    };
}

// The service on libmicrohttpd, a thread per connection; the guard keeps the limits and the deadline, as
// the library's own limits cannot tell who gives way.
class TMicroHttpService final : public THttpService {
public:
    TMicroHttpService(const THttpListen& listen, THttpServiceCalls calls)
        : Calls(std::move(calls))
        , MaxBodyBytes(listen.MaxBodyBytes)
        , Guard(THttpConnectionGuard::TLimits{listen.MaxConnections, listen.MaxConnectionsPerPeer,
                                              listen.RequestDeadline},
                Calls.Closing)
    {
    }
    ~TMicroHttpService() override { Stop(std::chrono::milliseconds(0)); }

    void Stop(std::chrono::milliseconds wait) override;
    uint16_t LocalPort() const override { return Port; }

    const THttpServiceCalls Calls;
    const std::size_t MaxBodyBytes;
    THttpConnectionGuard Guard;
    MHD_Daemon* Daemon = nullptr;
    uint16_t Port = 0;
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
        return static_cast<TMicroHttpService*>(cls)->Calls.Admit(AddressOf(address)) ? MHD_YES : MHD_NO;
    }

    // Called on the accepting thread for a new connection, before its own thread runs, and once more as it goes.
    static void Connection(void* cls, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code)
    {
        auto* service = static_cast<TMicroHttpService*>(cls);
        auto* entry = static_cast<THttpConnectionGuard::TEntry*>(*socketContext);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            if (entry)
                service->Guard.Closed(*entry);
            *socketContext = nullptr;
            return;
        }
        const TSocketHandle socket = SocketOf(connection);
        if (socket == NoSocket)
            return;
        entry = service->Guard.Admit(socket, PeerOf(connection));
        // No room: its thread reads the end and closes it without an answer.
        if (!entry)
            WakeSocket(socket);
        *socketContext = entry;
    }

    static THttpConnectionGuard::TEntry* EntryOf(MHD_Connection* connection)
    {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<THttpConnectionGuard::TEntry*>(info->socket_context) : nullptr;
    }

    void RequestIn(MHD_Connection* connection)
    {
        if (THttpConnectionGuard::TEntry* entry = EntryOf(connection))
            Guard.RequestIn(*entry);
    }

    static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                             const char* uploadData, size_t* uploadDataSize, void** requestContext)
    {
        auto* service = static_cast<TMicroHttpService*>(cls);
        auto* context = static_cast<TRequestGathering*>(*requestContext);
        if (!context) {
            // Headers are in; refuse an announced oversize body before any of it is read.
            context = new TRequestGathering;
            *requestContext = context;
            service->Begin();
            const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
            if (length && std::strtoull(length, nullptr, 10) > service->MaxBodyBytes)
                context->TooLarge = true;
            if (!context->TooLarge)
                return MHD_YES;
            service->RequestIn(connection);
            return Queue(connection, BodyTooLargeReply());
        }
        if (*uploadDataSize > 0) {
            if (context->Body.size() + *uploadDataSize > service->MaxBodyBytes)
                context->TooLarge = true;
            else
                context->Body.append(uploadData, *uploadDataSize);
            *uploadDataSize = 0;
            return MHD_YES;
        }
        service->RequestIn(connection);
        if (context->TooLarge)
            return Queue(connection, BodyTooLargeReply());
        THttpRequest request;
        request.Method = method ? method : "";
        request.Path = url ? url : "";
        request.Body = std::move(context->Body);
        MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectValue, &request.Headers);
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, CollectArgument, &request.Query);
        request.Peer = PeerOf(connection).to_string();
        request.ClientGone = ClientGoneOf(connection);
        const TSocketHandle socket = SocketOf(connection);
        request.Local = (socket == NoSocket ? asio::ip::address() : LocalAddressOf(socket)).to_string();
        return Queue(connection, service->Calls.Answer(request));
    }

    // A kept connection then waits for its next request.
    static void Completed(void* cls, MHD_Connection* connection, void** requestContext, MHD_RequestTerminationCode)
    {
        auto* service = static_cast<TMicroHttpService*>(cls);
        if (THttpConnectionGuard::TEntry* entry = EntryOf(connection))
            service->Guard.AwaitNextRequest(*entry);
        if (!*requestContext)
            return;
        delete static_cast<TRequestGathering*>(*requestContext);
        *requestContext = nullptr;
        std::lock_guard guard(service->UnderWayLock);
        if (--service->UnderWay == 0)
            service->UnderWayDone.notify_all();
    }
};

}  // namespace

std::unique_ptr<THttpService> StartHttpService(const asio::ip::address& address, const THttpListen& listen,
                                               THttpServiceCalls calls)
{
    TSocketHandle socket = NoSocket;
    try {
        socket = OpenListeningSocket(address, static_cast<uint16_t>(listen.Port), TKeepAlive::Off);
    } catch (const std::system_error& refused) {
        throw std::runtime_error(refused.code().message());
    }
    auto service = std::make_unique<TMicroHttpService>(listen, std::move(calls));
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC;
    if (address.is_v6())
        flags |= MHD_USE_IPv6;
    TMicroHttpService* const cls = service.get();
    service->Daemon = MHD_start_daemon(
        flags, 0, &TMicroHttpService::Accept, cls, &TMicroHttpService::Access, cls, MHD_OPTION_LISTEN_SOCKET,
        static_cast<MHD_socket>(socket),
        // The guard keeps the limits; the library's own leaves room for the connections on their way out.
        MHD_OPTION_CONNECTION_LIMIT, 2 * listen.MaxConnections, MHD_OPTION_CONNECTION_TIMEOUT,
        IdleSeconds(listen.IdleTimeout), MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemoryBytes,
        MHD_OPTION_NOTIFY_COMPLETED, &TMicroHttpService::Completed, cls, MHD_OPTION_NOTIFY_CONNECTION,
        &TMicroHttpService::Connection, cls, MHD_OPTION_END);
    if (!service->Daemon) {
        CloseSocket(socket);
        throw std::runtime_error(Tr("the HTTP library did not start"));
    }
    service->Port = LocalPortOf(socket);
    return service;
}

void TMicroHttpService::Stop(std::chrono::milliseconds wait)
{
    if (!Daemon)
        return;
    // No new connections; the replies under way (a wait ended by the stop among them) still reach their
    // clients before the connections close.
    const MHD_socket listening = MHD_quiesce_daemon(Daemon);
    {
        std::unique_lock lock(UnderWayLock);
        UnderWayDone.wait_for(lock, wait, [this] { return UnderWay == 0; });
    }
    MHD_stop_daemon(Daemon);
    if (listening != MHD_INVALID_SOCKET)
        CloseSocket(listening);
    Daemon = nullptr;
}
