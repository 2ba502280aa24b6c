#include "bench/reader/RawReaderConnection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kx720 {

RawReaderConnection::RawReaderConnection(const std::string& socketPath)
    : fd_(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = errno;
    if (fd_ >= 0) ::close(fd_);
    throw std::system_error(error, std::generic_category(), "connect to " + socketPath);
  }
}

RawReaderConnection::~RawReaderConnection() { ::close(fd_); }

Report RawReaderConnection::Exchange(const Report& command) {
  Report reply{};
  if (::send(fd_, command.data(), command.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(command.size()) ||
      ::recv(fd_, reply.data(), reply.size(), 0) <= 0)
    throw std::system_error(errno, std::generic_category(), "exchange with the virtual reader");
  return reply;
}

}  // namespace kx720
