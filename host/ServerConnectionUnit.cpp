#include "host/ServerConnectionUnit.h"

#include <sys/socket.h>

#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

TServerConnection::TServerConnection(asio::ip::tcp::socket socket)
    : Socket(std::move(socket))
    , FNativeHandle(Socket.native_handle())
{
}

void TServerConnection::WriteBytes(std::string_view bytes)
{
    std::error_code error;
    asio::write(Socket, asio::buffer(bytes.data(), bytes.size()), error);
    if (error)
        throw std::system_error(error, "Socket Error");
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
    Socket.close(ignored);
    FClosed = true;
}

bool TServerConnection::RequestArrived(std::size_t peekBytes)
{
    static thread_local std::vector<char> waiting;
    waiting.resize(peekBytes);
    std::lock_guard guard(FSocketLock);
    if (FClosed)
        return false;
    const ssize_t length = ::recv(FNativeHandle, waiting.data(), waiting.size(), MSG_PEEK | MSG_DONTWAIT);
    return length > 0 && std::memchr(waiting.data(), '\0', static_cast<std::size_t>(length)) != nullptr;
}
