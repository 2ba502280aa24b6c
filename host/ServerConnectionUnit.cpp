/*
 * Wraps an accepted socket so that its own thread does blocking reads and writes while other
 * threads may interrupt it or peek at it. Interrupt, Close and RequestArrived share a lock and a
 * closed flag; the blocking calls take no lock, or Interrupt could not get in to wake them.
 */
#include "host/ServerConnectionUnit.h"

#include <sys/socket.h>

#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "common/PeerFilterUnit.h"

TServerConnection::TServerConnection(asio::ip::tcp::socket socket)
    : FSocket(std::move(socket))
    , FNativeHandle(FSocket.native_handle())
{
    std::error_code error;
    const asio::ip::tcp::endpoint peer = FSocket.remote_endpoint(error);
    // A peer already gone leaves the address empty rather than failing the construction.
    if (!error)
        FPeerAddress = TPeerFilter::Plain(peer.address()).to_string();
}

void TServerConnection::StartThread(std::function<void()> body)
{
    FThread.Start(std::move(body));
}

void TServerConnection::JoinThread()
{
    FThread.Join();
}

std::size_t TServerConnection::ReadUpToZeroByte(asio::streambuf& buffer, std::error_code& error)
{
    // May take in bytes beyond the zero byte; they stay in buffer, where RequestArrived cannot see
    // them.
    return asio::read_until(FSocket, buffer, '\0', error);
}

void TServerConnection::WriteBytes(std::string_view bytes)
{
    std::error_code error;
    asio::write(FSocket, asio::buffer(bytes.data(), bytes.size()), error);
    if (error)
        throw std::system_error(error, "Socket Error");
}

std::string TServerConnection::PeerAddress() const
{
    return FPeerAddress;
}

void TServerConnection::Interrupt()
{
    std::lock_guard guard(FSocketLock);
    if (!FClosed)
        ::shutdown(FNativeHandle, SHUT_RDWR);
}

void TServerConnection::Close()
{
    std::lock_guard guard(FSocketLock);
    std::error_code ignored;
    FSocket.close(ignored);
    FClosed = true;
}

bool TServerConnection::RequestArrived(std::size_t peekBytes)
{
    static thread_local std::vector<char> waiting;
    waiting.resize(peekBytes);
    std::lock_guard guard(FSocketLock);
    if (FClosed)
        return false;
    // Peeking leaves the bytes for the reading thread. With peekBytes 4, "AB\0C" gives true,
    // "ABCD\0" false.
    const ssize_t length = ::recv(FNativeHandle, waiting.data(), waiting.size(), MSG_PEEK | MSG_DONTWAIT);
    return length > 0 && std::memchr(waiting.data(), '\0', static_cast<std::size_t>(length)) != nullptr;
}
