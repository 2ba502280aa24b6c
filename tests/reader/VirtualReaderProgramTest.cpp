// The kx720-virtual-reader program: options, control lines on standard input, trace file, clean exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "reader/include/kx720reader.h"
#include "reader/src/ReaderCore.h"

namespace kx720 {
namespace {

// The program with pipes on its standard input and output.
class ProgramUnderTest {
public:
  explicit ProgramUnderTest(std::vector<std::string> args) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(toChild[0], STDIN_FILENO);
      ::dup2(fromChild[1], STDOUT_FILENO);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      std::vector<char*> argv{const_cast<char*>(KX720_VIRTUAL_READER_PROGRAM)};
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    output_ = ::fdopen(fromChild[0], "r");
  }
  ~ProgramUnderTest() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (input_ >= 0) ::close(input_);
    if (output_) ::fclose(output_);
  }

  // The next line the program prints, without its newline; empty at end of output.
  std::string ReadLine() {
    char line[1024];
    if (!::fgets(line, sizeof(line), output_)) return "";
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string Send(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "write failed";
    return ReadLine();
  }
  void CloseInput() {
    ::close(input_);
    input_ = -1;
  }
  // The exit status, or -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t Pid() const { return pid_; }

private:
  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
};

class VirtualReaderProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/kx720-program-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
    socket_ = directory_ + "/reader.sock";
    trace_ = directory_ + "/trace.txt";
    ::setenv("KX720_VIRTUAL_READER", socket_.c_str(), 1);
  }
  void TearDown() override {
    CloseReader();
    ::unsetenv("KX720_VIRTUAL_READER");
    ::unlink(trace_.c_str());
    ::rmdir(directory_.c_str());
  }

  std::string directory_, socket_, trace_;
};

TEST_F(VirtualReaderProgramTest, ServesTheStartingTagAndObeysControlLines) {
  ProgramUnderTest program({"--socket", socket_, "--tag", "0a1b2c3d", "--hand-data", "0012FF34", "--trace", trace_});
  ASSERT_EQ(program.ReadLine(), "virtual reader listening on " + socket_);

  uint8_t card[4] = {};
  ASSERT_EQ(ReadRFID(card), rcOk);
  EXPECT_EQ(std::vector<uint8_t>(card, card + 4), (std::vector<uint8_t>{0x3D, 0x2C, 0x1B, 0x0A}));
  EXPECT_EQ(program.Send("remove"), "ok");
  EXPECT_EQ(ReadRFID(card), rcNoReply + 2);
  EXPECT_EQ(program.Send("place 01020304"), "ok");
  EXPECT_EQ(ReadRFID(card), rcOk);
  EXPECT_EQ(program.Send("quit"), "ok");
  EXPECT_EQ(program.Wait(), 0);

  std::ifstream trace(trace_);
  std::vector<std::string> lines;
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 12u) << "three calls of two exchanges, each a command and a reply";
  EXPECT_EQ(lines[2].substr(0, 7), "> 01 64");
  EXPECT_EQ(lines[3].substr(0, 22), "< 01 64 00 0A 1B 2C 3D");
  EXPECT_EQ(::access(socket_.c_str(), F_OK), -1) << "the socket file is removed on exit";
}

TEST_F(VirtualReaderProgramTest, KeepsServingAfterInputEndsUntilTerminated) {
  ProgramUnderTest program({"--socket", socket_, "--product-id", "5751"});
  ASSERT_EQ(program.ReadLine(), "virtual reader listening on " + socket_);
  program.CloseInput();
  EXPECT_EQ(OpenReader(1), 0) << "it announces another product";
  ::kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

TEST_F(VirtualReaderProgramTest, ListensOnAFreeTcpPortAndPrintsIt) {
  ProgramUnderTest program({"--listen", "127.0.0.1:0", "--tag", "0a1b2c3d"});
  const std::string announced = "virtual reader listening on ";
  const std::string line = program.ReadLine();
  ASSERT_EQ(line.substr(0, announced.size()), announced);
  const std::string address = line.substr(announced.size());
  ASSERT_EQ(address.substr(0, 14), "tcp:127.0.0.1:");
  EXPECT_NE(address, "tcp:127.0.0.1:0") << "the port actually bound is printed";

  ::setenv("KX720_VIRTUAL_READER", address.c_str(), 1);
  uint8_t card[4] = {};
  ASSERT_EQ(ReadRFID(card), rcOk);
  EXPECT_EQ(std::vector<uint8_t>(card, card + 4), (std::vector<uint8_t>{0x3D, 0x2C, 0x1B, 0x0A}));
  EXPECT_EQ(program.Send("quit"), "ok");
  EXPECT_EQ(program.Wait(), 0);
}

TEST_F(VirtualReaderProgramTest, RefusesBadOptions) {
  const std::vector<std::vector<std::string>> badOptions = {
    {},
    {"--socket"},
    {"--socket", socket_, "--tag", "123"},
    {"--socket", socket_, "--vendor-id", "48"},
    {"--socket", socket_, "--reply-delay-ms", "soon"},
    {"--socket", socket_, "--colour", "red"},
    {"--listen", "localhost:8888"},
    {"--listen", "127.0.0.1:65536"},
    {"--socket", socket_, "--listen", "127.0.0.1:0"},
  };
  for (const auto& args : badOptions) {
    ProgramUnderTest program(args);
    EXPECT_EQ(program.ReadLine(), "");
    EXPECT_EQ(program.Wait(), 2) << (args.empty() ? "no options" : args.back());
  }
}

}  // namespace
}  // namespace kx720
