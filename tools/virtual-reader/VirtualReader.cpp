#include "tools/virtual-reader/VirtualReader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

namespace kx720 {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

std::string TraceLine(const TraceEntry& entry) {
  static const char digits[] = "0123456789ABCDEF";
  std::string line = entry.command ? ">" : "<";
  for (uint8_t byte : entry.report) {
    line += ' ';
    line += digits[byte >> 4];
    line += digits[byte & 0x0F];
  }
  return line;
}

struct VirtualReader::State {
  struct PendingReply {
    int fd;
    Clock::time_point due;
    Report reply;
  };

  std::string socketPath;
  VirtualReaderOptions options;
  int listenFd = -1;
  int wakeFd = -1;
  std::vector<int> clients;
  std::deque<PendingReply> pending;  // in the order the commands came

  mutable std::mutex mutex;  // guards everything below
  CardModel model;
  bool silent = false;
  std::optional<uint8_t> nextStatus;
  std::optional<uint8_t> nextStatusCode;  // empty: any command
  int replyDelayMs = 0;
  std::vector<TraceEntry> trace;
  std::ofstream traceFile;
  bool stopping = false;

  std::thread server;

  explicit State(const VirtualReaderOptions& readerOptions)
      : options(readerOptions), model(readerOptions.loginCode) {}

  void Record(bool command, const Report& report) {
    const TraceEntry entry{command, report};
    trace.push_back(entry);
    if (traceFile.is_open()) traceFile << TraceLine(entry) << std::endl;
  }

  void Serve();
  void Accept();
  // False when the client has gone.
  bool TakeCommand(int fd);
  void SendDueReplies();
  void DropClient(int fd);
  int MillisecondsToNextReply() const;
};

VirtualReader::VirtualReader(const std::string& socketPath, const VirtualReaderOptions& options)
    : state_(std::make_unique<State>(options)) {
  State& state = *state_;
  state.socketPath = socketPath;
  if (!options.traceFile.empty()) {
    state.traceFile.open(options.traceFile, std::ios::out | std::ios::trunc);
    if (!state.traceFile) ThrowErrno("trace file " + options.traceFile);
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof(address.sun_path))
    throw std::system_error(ENAMETOOLONG, std::generic_category(), "socket path " + socketPath);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  state.listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (state.listenFd < 0) ThrowErrno("socket");
  struct stat existing{};
  if (::lstat(socketPath.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode))
    ::unlink(socketPath.c_str());  // a socket left by an earlier run; any other file makes bind fail
  if (::bind(state.listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(state.listenFd, 16) != 0) {
    const int error = errno;
    ::close(state.listenFd);
    throw std::system_error(error, std::generic_category(), "listen on " + socketPath);
  }
  state.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state.wakeFd < 0) {
    const int error = errno;
    ::close(state.listenFd);
    throw std::system_error(error, std::generic_category(), "eventfd");
  }
  state.server = std::thread([&state] { state.Serve(); });
}

VirtualReader::~VirtualReader() {
  State& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    state.stopping = true;
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(state.wakeFd, &one, sizeof(one));
  state.server.join();
  for (int fd : state.clients) ::close(fd);
  ::close(state.listenFd);
  ::close(state.wakeFd);
  ::unlink(state.socketPath.c_str());
}

void VirtualReader::State::Serve() {
  for (;;) {
    std::vector<pollfd> watched{{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
    for (int fd : clients) watched.push_back({fd, POLLIN, 0});
    const int ready = ::poll(watched.data(), watched.size(), MillisecondsToNextReply());
    if (ready < 0 && errno != EINTR) return;
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
    }
    if (ready > 0) {
      for (size_t i = 2; i < watched.size(); ++i)
        if (watched[i].revents && !TakeCommand(watched[i].fd)) DropClient(watched[i].fd);
      if (watched[1].revents & POLLIN) Accept();
    }
    SendDueReplies();
  }
}

void VirtualReader::State::Accept() {
  const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  clients.push_back(fd);
  // A host usually sends its first command right after connecting: take it now rather than after a poll.
  if (!TakeCommand(fd)) DropClient(fd);
}

bool VirtualReader::State::TakeCommand(int fd) {
  Report command{};
  const ssize_t length = ::recv(fd, command.data(), command.size(), MSG_DONTWAIT);
  if (length < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (length <= 0) return false;
  if (length == 1 && command[0] == IdentifyRequest) {
    const uint8_t identity[IdentitySize] = {
      static_cast<uint8_t>(options.vendorId), static_cast<uint8_t>(options.vendorId >> 8),
      static_cast<uint8_t>(options.productId), static_cast<uint8_t>(options.productId >> 8)};
    ::send(fd, identity, IdentitySize, MSG_NOSIGNAL | MSG_DONTWAIT);
    return true;
  }
  std::lock_guard lock(mutex);
  Record(true, command);
  if (silent) return true;
  Report reply;
  if (nextStatus && (!nextStatusCode || *nextStatusCode == command[1])) {
    reply = Report{InputReportId, command[1], *nextStatus};
    nextStatus.reset();
  } else {
    reply = model.Answer(command);
  }
  // Replies leave in the order their commands came, however the delay changes meanwhile.
  Clock::time_point due = Clock::now() + std::chrono::milliseconds(replyDelayMs);
  if (!pending.empty() && pending.back().due > due) due = pending.back().due;
  pending.push_back({fd, due, reply});
  return true;
}

void VirtualReader::State::SendDueReplies() {
  const auto now = Clock::now();
  while (!pending.empty() && pending.front().due <= now) {
    const PendingReply& next = pending.front();
    {
      std::lock_guard lock(mutex);
      Record(false, next.reply);
    }
    // A host that has gone meanwhile simply misses it.
    ::send(next.fd, next.reply.data(), next.reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    pending.pop_front();
  }
}

void VirtualReader::State::DropClient(int fd) {
  std::erase_if(pending, [fd](const PendingReply& reply) { return reply.fd == fd; });
  std::erase(clients, fd);
  ::close(fd);
}

int VirtualReader::State::MillisecondsToNextReply() const {
  if (pending.empty()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(pending.front().due - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

const std::string& VirtualReader::SocketPath() const { return state_->socketPath; }

void VirtualReader::EditModel(const std::function<void(CardModel&)>& change) {
  std::lock_guard lock(state_->mutex);
  change(state_->model);
}

void VirtualReader::PlaceTag(const VirtualTag& tag) {
  EditModel([&tag](CardModel& model) { model.PlaceTag(tag); });
}

void VirtualReader::RemoveTag() {
  EditModel([](CardModel& model) { model.RemoveTag(); });
}

std::optional<VirtualTag> VirtualReader::Tag() const {
  std::lock_guard lock(state_->mutex);
  return state_->model.Tag();
}

void VirtualReader::SetSilent(bool silent) {
  std::lock_guard lock(state_->mutex);
  state_->silent = silent;
}

void VirtualReader::AnswerNextWithStatus(uint8_t status, std::optional<uint8_t> onlyCode) {
  std::lock_guard lock(state_->mutex);
  state_->nextStatus = status;
  state_->nextStatusCode = onlyCode;
}

void VirtualReader::SetReplyDelayMs(int milliseconds) {
  std::lock_guard lock(state_->mutex);
  state_->replyDelayMs = milliseconds;
}

std::vector<TraceEntry> VirtualReader::Trace() const {
  std::lock_guard lock(state_->mutex);
  return state_->trace;
}

std::vector<Report> VirtualReader::Commands() const {
  std::vector<Report> commands;
  for (const TraceEntry& entry : Trace())
    if (entry.command) commands.push_back(entry.report);
  return commands;
}

void VirtualReader::ClearTrace() {
  std::lock_guard lock(state_->mutex);
  state_->trace.clear();
}

}  // namespace kx720
