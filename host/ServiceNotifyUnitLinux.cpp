#include "host/ServiceNotifyUnit.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common/TranslationUnit.h"

std::string NotifyServiceManager(const char* state)
{
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (!name || (name[0] != '/' && name[0] != '@'))
        return {};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(name);
    if (length >= sizeof address.sun_path)
        return {};
    std::memcpy(address.sun_path, name, length);
    if (name[0] == '@')
        address.sun_path[0] = '\0';  // an abstract name has no terminating zero
    const auto addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '/'));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    // A blocking send would wait for as long as the manager leaves its queue full, and a stop signal with it.
    const ssize_t sent = ::sendto(fd, state, std::strlen(state), MSG_NOSIGNAL | MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(&address), addressLength);
    const int error = errno;
    ::close(fd);
    if (sent >= 0 || (error != EAGAIN && error != EWOULDBLOCK))
        return {};
    // TRANSLATORS: %1 is the state sent (READY=1 or STOPPING=1), %2 the socket's name.
    return Format(Tr("%1 not sent to the service manager: its notification socket %2 is full"), state, name);
}
