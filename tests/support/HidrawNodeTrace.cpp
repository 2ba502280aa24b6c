#include "tests/support/HidrawNodeTrace.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>

namespace kx720 {

namespace {

class NodeTrace {
public:
  void Opened(int fd, const std::string& node) {
    DropQueuedInput(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    if (openCount_[node]++ == 0) ++firstOpens_[node];
    nodeOf_[fd] = node;
  }

  void Closing(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = nodeOf_.find(fd);
    if (found == nodeOf_.end()) return;
    --openCount_[found->second];
    nodeOf_.erase(found);
  }

  int FirstOpens(const std::string& node) {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstOpens_[node];
  }

  int OpenDescriptors(const std::string& node) {
    std::lock_guard<std::mutex> lock(mutex_);
    return openCount_[node];
  }

private:
  static void DropQueuedInput(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char discarded[64];
    while (::read(fd, discarded, sizeof discarded) > 0) {
    }
    ::fcntl(fd, F_SETFL, flags);
  }

  std::mutex mutex_;
  std::map<std::string, int> openCount_;
  std::map<std::string, int> firstOpens_;
  std::map<int, std::string> nodeOf_;
};

NodeTrace& Trace() {
  static NodeTrace trace;
  return trace;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

int FirstOpens(const std::string& node) { return Trace().FirstOpens(node); }
int OpenDescriptors(const std::string& node) { return Trace().OpenDescriptors(node); }

}  // namespace kx720

extern "C" int open(const char* path, int flags, ...) {
  static const auto next = kx720::Next<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  const int fd = next(path, flags, mode);
  if (fd >= 0 && std::strncmp(path, "/dev/hidraw", 11) == 0) kx720::Trace().Opened(fd, path);
  return fd;
}

extern "C" int close(int fd) {
  static const auto next = kx720::Next<int (*)(int)>("close");
  kx720::Trace().Closing(fd);
  return next(fd);
}
