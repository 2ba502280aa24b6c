#include "host/RequestServerUnit.h"

#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "host/ServerConnectionUnit.h"
#include "interface/Utf8DecoderUnit.h"

namespace {

// Pause after an accept failure such as running out of file descriptors.
constexpr auto AcceptRetryDelay = std::chrono::milliseconds(100);

}  // namespace

TRequestServer::TRequestServer(TRequestHandler handler, TDiagnosticSink diagnostics,
                               std::chrono::milliseconds stopGracePeriod)
    : FHandler(std::move(handler))
    , FDiagnostics(std::move(diagnostics))
    , FStopGracePeriod(stopGracePeriod)
{
}

TRequestServer::~TRequestServer()
{
    Deactivate();
}

void TRequestServer::Activate(int32_t port)
{
    const std::string portText = "无法在端口 " + std::to_string(port) + " 上监听: ";
    if (port < 0 || port > 65535)
        throw std::runtime_error(portText + "端口号超出范围 0-65535");
    std::error_code error;
    FAcceptor.open(asio::ip::tcp::v4(), error);
    if (!error)
        FAcceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error)
        FAcceptor.bind({asio::ip::address_v4::any(), static_cast<uint16_t>(port)}, error);
    if (!error)
        FAcceptor.listen(ListenBacklog, error);
    if (error) {
        std::error_code ignored;
        FAcceptor.close(ignored);
        throw std::runtime_error(portText + error.message());
    }
    FLocalPort = FAcceptor.local_endpoint(error).port();
    FAcceptThread = std::thread(&TRequestServer::AcceptLoop, this);
}

void TRequestServer::Deactivate()
{
    if (!Active())
        return;
    {
        std::lock_guard guard(FLock);
        FStopping = true;
    }
    FStateChanged.notify_all();
    // close() alone does not wake a blocked accept(); shutdown() does.
    ::shutdown(FAcceptor.native_handle(), SHUT_RDWR);
    FAcceptThread.join();
    std::error_code ignored;
    FAcceptor.close(ignored);
    {
        // A connection inside the handler is left alone: it writes its response, then closes.
        std::lock_guard guard(FLock);
        for (const auto& connection : FConnections)
            if (connection->Reading)
                connection->Interrupt();
    }
    WaitForConnections();
    std::lock_guard guard(FLock);
    FStopping = false;
    FLocalPort = 0;
}

void TRequestServer::AcceptLoop()
{
    for (;;) {
        asio::ip::tcp::socket socket(FIoContext);
        std::error_code error;
        FAcceptor.accept(socket, error);
        // Joined threads give their stacks back just before the next thread is created.
        ReapFinishedConnections();
        std::unique_lock lock(FLock);
        if (FStopping)
            return;
        if (!error) {
            lock.unlock();
            StartConnection(std::move(socket));
        } else if (error != asio::error::connection_aborted) {
            FStateChanged.wait_for(lock, AcceptRetryDelay, [this] { return FStopping; });
        }
    }
}

void TRequestServer::StartConnection(asio::ip::tcp::socket socket)
{
    auto connection = std::make_unique<TServerConnection>(std::move(socket));
    TServerConnection& served = *connection;
    std::lock_guard guard(FLock);
    FConnections.push_back(std::move(connection));
    try {
        served.Thread.Start([this, &served] {
            ServeConnection(served);
            std::lock_guard finishedGuard(FLock);
            served.Finished = true;
            FStateChanged.notify_all();
        });
    } catch (const std::system_error&) {
        FConnections.pop_back();  // no thread to serve it: the peer sees the connection closed
    }
}

void TRequestServer::ServeConnection(TServerConnection& connection)
{
    asio::streambuf buffer(MaxRequestBytes + 1);
    bool keepOpen = true;
    while (keepOpen && SetReading(connection, true)) {
        std::error_code error;
        const std::size_t length = asio::read_until(connection.Socket, buffer, '\0', error);
        // A request read once stopping began is not started: the stop may already have cut the socket.
        if (!SetReading(connection, false) || error)
            break;  // peer gone, request too long, or server stopping: no response, no log
        const auto begin = asio::buffers_begin(buffer.data());
        const std::string bytes(begin, begin + static_cast<std::ptrdiff_t>(length - 1));
        buffer.consume(length);  // bytes after the zero byte stay for the next request
        try {
            keepOpen = FHandler(connection, DecodeUtf8(bytes));
        } catch (...) {
            keepOpen = false;
        }
    }
    connection.Close();
}

bool TRequestServer::SetReading(TServerConnection& connection, bool reading)
{
    std::lock_guard guard(FLock);
    connection.Reading = reading && !FStopping;
    return !FStopping;
}

void TRequestServer::ReapFinishedConnections()
{
    std::list<std::unique_ptr<TServerConnection>> finished;
    {
        std::lock_guard guard(FLock);
        for (auto it = FConnections.begin(); it != FConnections.end();) {
            const auto next = std::next(it);
            if ((*it)->Finished)
                finished.splice(finished.end(), FConnections, it);
            it = next;
        }
    }
    for (const auto& connection : finished)
        connection->Thread.Join();
}

void TRequestServer::WaitForConnections()
{
    std::unique_lock lock(FLock);
    const auto allFinished = [this] {
        return std::all_of(FConnections.begin(), FConnections.end(),
                           [](const auto& connection) { return connection->Finished; });
    };
    if (!FStateChanged.wait_for(lock, FStopGracePeriod, allFinished)) {
        const auto busy = std::count_if(FConnections.begin(), FConnections.end(),
                                        [](const auto& connection) { return !connection->Finished; });
        lock.unlock();
        if (FDiagnostics)
            FDiagnostics("接口监听服务器停止时仍有 " + std::to_string(busy) + " 个连接在处理请求，等待其结束");
        lock.lock();
        // The device must not be freed under a handler that is still using it.
        FStateChanged.wait(lock, allFinished);
    }
    lock.unlock();
    ReapFinishedConnections();
}
