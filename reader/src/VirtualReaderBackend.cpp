// A virtual reader reached over a Unix seqpacket socket named by KX720_VIRTUAL_READER. On connecting, the
// virtual reader announces its vendor and product id, so the core judges it like any HID interface.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "ReaderBackend.h"
#include "ReaderCore.h"

namespace kx720 {

namespace {

constexpr const char* SocketVariable = "KX720_VIRTUAL_READER";
constexpr int HelloSize = 4;  // vendor id, product id, each little-endian

struct Connection {
  int fd;
};

std::string SocketPath() {
  const char* path = std::getenv(SocketVariable);
  return path ? path : "";
}

// Waits up to timeoutMs for one packet. Returns its length, 0 on timeout, -1 when the peer is gone.
int ReceivePacket(int fd, uint8_t* buffer, int size, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    const ssize_t length = ::recv(fd, buffer, size, 0);
    if (length < 0 && errno == EINTR) continue;
    return length > 0 ? static_cast<int>(length) : -1;
  }
}

// Connects and takes the hello; -1 when no virtual reader answers there.
int Connect(const std::string& path, uint16_t& vendorId, uint16_t& productId) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  uint8_t hello[HelloSize];
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ReceivePacket(fd, hello, HelloSize, ReplyTimeoutMs) != HelloSize) {
    ::close(fd);
    return -1;
  }
  vendorId = static_cast<uint16_t>(hello[0] | hello[1] << 8);
  productId = static_cast<uint16_t>(hello[2] | hello[3] << 8);
  return fd;
}

// Enumeration has to connect to learn the ids; the connection is kept for the open that usually follows.
struct ParkedConnection {
  int fd = -1;
  std::string path;

  int Take(const std::string& wanted) {
    const int taken = wanted == path ? fd : -1;
    if (taken < 0) Drop();
    fd = -1;
    return taken;
  }
  void Drop() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

ParkedConnection& Parked() {
  static ParkedConnection parked;
  return parked;
}

std::vector<HidInterface> EnumerateVirtual() {
  Parked().Drop();
  const std::string path = SocketPath();
  uint16_t vendorId = 0, productId = 0;
  const int fd = Connect(path, vendorId, productId);
  if (fd < 0) return {};
  Parked().fd = fd;
  Parked().path = path;
  return {{path, vendorId, productId}};
}

void* OpenVirtual(const std::string& path) {
  int fd = Parked().Take(path);
  uint16_t vendorId = 0, productId = 0;
  if (fd < 0) fd = Connect(path, vendorId, productId);
  if (fd < 0) return nullptr;
  return new Connection{fd};
}

bool WriteVirtual(void* device, const uint8_t* report) {
  return ::send(static_cast<Connection*>(device)->fd, report, ReportSize, MSG_NOSIGNAL) == ReportSize;
}

int ReadVirtual(void* device, uint8_t* report, int timeoutMs) {
  return ReceivePacket(static_cast<Connection*>(device)->fd, report, ReportSize, timeoutMs);
}

void CloseVirtual(void* device) {
  auto* connection = static_cast<Connection*>(device);
  ::close(connection->fd);
  delete connection;
}

}  // namespace

bool VirtualReaderRequested() { return !SocketPath().empty(); }

const ReaderBackend& VirtualReaderBackend() {
  static const ReaderBackend backend{EnumerateVirtual, OpenVirtual, WriteVirtual, ReadVirtual, CloseVirtual};
  return backend;
}

}  // namespace kx720
