#include "host/ServerConnectionUnit.h"

#include <sys/socket.h>

#include <system_error>
#include <utility>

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
