// The kx720-virtual-reader program: options, control lines on standard input, trace file, clean exit.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "reader/include/kx720reader.h"
#include "reader/shared/Sockets.h"
#include "reader/src/ReaderCore.h"
#include "tests/reader/CoreSettings.h"
#include "tools/virtual-reader/CardModel.h"

namespace kx720 {
namespace {

// The program with pipes on its standard input and output (and with errorsToOutput, its standard error
// into the output pipe as well).
class ProgramUnderTest {
public:
    // The arguments are taken by value because execv wants writable pointers into them.
    explicit ProgramUnderTest(std::vector<std::string> args, bool errorsToOutput = false,
                              const char* program = KX720_VIRTUAL_READER_PROGRAM)
    {
        // In each pair, index 0 is the end to read from and index 1 the end to write to.
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            std::abort();
        FPid = ::fork();
        // The child puts its pipe ends on the standard descriptors and closes the parent's. If it
        // kept the writing end of its own input, closing FInput in the parent would never show it
        // an end of input.
        if (FPid == 0) {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            if (errorsToOutput)
                ::dup2(fromChild[1], STDERR_FILENO);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            // The program name comes first and a null pointer ends the list, as execv requires. If
            // execv fails, the child leaves with 127 through _exit, which runs none of the test
            // process's exit handlers.
            std::vector<char*> argv{const_cast<char*>(program)};
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        // The input stays a plain descriptor so that each write goes out at once; the output
        // becomes a stream for reading by lines.
        FInput = toChild[1];
        FOutput = ::fdopen(fromChild[0], "r");
    }
    ~ProgramUnderTest()
    {
        // FPid is -1 once Wait has collected the process, so nothing is signalled twice. SIGKILL
        // also ends a program that is stopped.
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            // Collects the killed process, which would otherwise remain as a zombie.
            Wait();
        }
        if (FInput >= 0)
            ::close(FInput);
        if (FOutput)
            ::fclose(FOutput);
    }

    // The next line the program prints, without its newline; empty at end of output.
    std::string ReadLine()
    {
        // Blocks until a line or the end of output comes. A line beyond 1023 characters is
        // returned in pieces, and an empty line looks the same as the end.
        char line[1024];
        if (!::fgets(line, sizeof(line), FOutput))
            return "";
        std::string text = line;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    // The next line within the time limit, "" when none came: output read unbuffered from here on, so that
    // poll sees all of it.
    std::string ReadLineWithin(std::chrono::milliseconds limit)
    {
        ::setvbuf(FOutput, nullptr, _IONBF, 0);
        // One deadline covers the whole line, so output that trickles in byte by byte cannot
        // extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string text;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd output{::fileno(FOutput), POLLIN, 0};
            // When the time runs out, what was read of the line so far is dropped.
            if (left.count() <= 0 || ::poll(&output, 1, static_cast<int>(left.count())) <= 0)
                return "";
            const int c = std::fgetc(FOutput);
            if (c == EOF || c == '\n')
                return text;
            text += static_cast<char>(c);
        }
    }
    bool Write(const std::string& text)
    {
        // A partial write counts as a failure.
        return ::write(FInput, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Takes the next output line as the answer to this one, so earlier output must have been read
    // first. That is why the tests read the listening line before they send anything.
    std::string Send(const std::string& line)
    {
        if (!Write(line + "\n"))
            return "write failed";
        return ReadLine();
    }
    void CloseInput()
    {
        ::close(FInput);
        // Keeps the destructor from closing the number again, which may belong to another file by
        // then.
        FInput = -1;
    }
    // The exit status, or -1 when it did not exit normally.
    int Wait()
    {
        int status = 0;
        ::waitpid(FPid, &status, 0);
        // Marks the process as collected. Wait must not be called a second time, as waitpid with
        // -1 would wait for any child.
        FPid = -1;
        // Death by a signal gives -1, so a test that sends SIGTERM and expects 0 shows that the
        // program handled the signal and exited by itself.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
    int FInput = -1;
    FILE* FOutput = nullptr;
};

class VirtualReaderProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the X characters.
        char pattern[] = "/tmp/kx720-program-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        FDirectory = pattern;
        FSocket = FDirectory + "/reader.sock";
        FTrace = FDirectory + "/trace.txt";
        ::setenv("KX720_VIRTUAL_READER", FSocket.c_str(), 1);
    }
    void TearDown() override
    {
        // The library's connection is closed before its address leaves the environment. The trace
        // file has to go before the directory, since rmdir removes only an empty one.
        CloseReader();
        ::unsetenv("KX720_VIRTUAL_READER");
        ::unlink(FTrace.c_str());
        ::rmdir(FDirectory.c_str());
    }

    std::string FDirectory, FSocket, FTrace;
};

TEST_F(VirtualReaderProgramTest, ServesTheStartingTagAndObeysControlLines)
{
    ProgramUnderTest program({"--socket", FSocket, "--tag", "0a1b2c3d", "--hand-data", "0012FF34", "--trace", FTrace});
    // Waiting for this line keeps the first read from connecting before the program listens.
    ASSERT_EQ(program.ReadLine(), "virtual reader listening on " + FSocket);

    uint8_t card[4] = {};
    ASSERT_EQ(ReadRFID(card), KX720_RC_OK);
    EXPECT_EQ(std::vector<uint8_t>(card, card + 4), (std::vector<uint8_t>{0x3D, 0x2C, 0x1B, 0x0A}));
    // Send returns only after the program has answered, so the next read comes after the change.
    EXPECT_EQ(program.Send("remove"), "ok");
    // The reader answered with status 2, which the library reports added to
    // KX720_RC_READER_STATUS.
    EXPECT_EQ(ReadRFID(card), KX720_RC_READER_STATUS + 2);
    EXPECT_EQ(program.Send("place 01020304"), "ok");
    EXPECT_EQ(ReadRFID(card), KX720_RC_OK);
    EXPECT_EQ(program.Send("quit"), "ok");
    EXPECT_EQ(program.Wait(), 0);

    // Read after the program has exited, when the trace is complete.
    std::ifstream trace(FTrace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(trace, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 12u) << "three calls of two exchanges, each a command and a reply";
    EXPECT_EQ(lines[2].substr(0, 7), "> 01 64");
    EXPECT_EQ(lines[3].substr(0, 22), "< 01 64 00 0A 1B 2C 3D");
    EXPECT_EQ(::access(FSocket.c_str(), F_OK), -1) << "the socket file is removed on exit";
}

TEST_F(VirtualReaderProgramTest, KeepsServingAfterInputEndsUntilTerminated)
{
    ProgramUnderTest program({"--socket", FSocket, "--product-id", "5751"});
    ASSERT_EQ(program.ReadLine(), "virtual reader listening on " + FSocket);
    program.CloseInput();
    // The program is still asked for its identity, but product 5751 is not the one the library
    // looks for, so no reader is opened.
    EXPECT_EQ(OpenReader(1), 0) << "it announces another product";
    ::kill(program.Pid(), SIGTERM);
    // Zero and not -1: the program ended itself on the signal.
    EXPECT_EQ(program.Wait(), 0);
}

// Started with & from an interactive shell on a real terminal, with a line typed ahead for the shell: the
// reader, in the background, must neither read it nor stop for it (SIGTTIN), and serves all the while.
TEST_F(VirtualReaderProgramTest, InTheBackgroundOfAShellItNeverStopsForTerminalInput)
{
    if (::access("/usr/bin/script", X_OK) != 0)
        GTEST_SKIP() << "script (Debian package bsdutils) is not installed";
    // script supplies the terminal that an interactive shell needs for job control. Its e option
    // passes on the exit status of the shell, which the last check relies on.
    ProgramUnderTest shell({"-qfec", "bash --norc --noprofile -i", "/dev/null"}, true, "/usr/bin/script");
    // The shell sleeps while the next typed line waits in the terminal, which gives the background
    // reader time to reach for it. Field 3 of the process's stat file is its state letter, and $!
    // is the process started last in the background.
    shell.Write(std::string(KX720_VIRTUAL_READER_PROGRAM) + " --socket " + FSocket +
                " --tag 0a1b2c3d & sleep 0.5; echo STATE $(cut -d' ' -f3 /proc/$!/stat)\ntyped-ahead\n");
    std::string state;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The terminal also echoes the typed command, which contains STATE but does not begin with it,
    // so only the output of echo is taken.
    while (state.empty() && std::chrono::steady_clock::now() < deadline)
        if (const std::string line = shell.ReadLineWithin(std::chrono::seconds(30)); line.starts_with("STATE "))
            state = line.substr(6, 1);
    // Sleeping or, on a busy machine, still running; never T (stopped for terminal input). A stopped reader
    // would not answer the read either.
    ASSERT_FALSE(state.empty());
    EXPECT_NE(state, "T");
    uint8_t card[4] = {};
    EXPECT_EQ(ReadRFID(card), KX720_RC_OK);
    // Ends the reader as job 1. A wait without arguments returns zero, and exit hands that on as
    // the shell's status.
    shell.Write("kill %1; wait; exit\n");
    EXPECT_EQ(shell.Wait(), 0);
}

TEST_F(VirtualReaderProgramTest, WithoutControlInputItServesUntilTerminated)
{
    ProgramUnderTest program({"--socket", FSocket, "--tag", "0a1b2c3d", "--control", "none"});
    ASSERT_EQ(program.ReadLine(), "virtual reader listening on " + FSocket);
    // Write and not Send: no answer will come, so Send would block in ReadLine. Had the program
    // obeyed the line, the tag would be gone and the read below would fail.
    program.Write("remove\n");
    uint8_t card[4] = {};
    EXPECT_EQ(ReadRFID(card), KX720_RC_OK) << "the line was not read";
    ::kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
}

TEST_F(VirtualReaderProgramTest, ListensOnAFreeTcpPortAndPrintsIt)
{
    ProgramUnderTest program({"--listen", "127.0.0.1:0", "--tag", "0a1b2c3d"});
    const std::string announced = "virtual reader listening on ";
    const std::string line = program.ReadLine();
    ASSERT_EQ(line.substr(0, announced.size()), announced);
    // The rest of the line is an address in the form KX720_VIRTUAL_READER takes, so it is passed
    // on unchanged.
    const std::string address = line.substr(announced.size());
    ASSERT_EQ(address.substr(0, 14), "tcp:127.0.0.1:");
    EXPECT_NE(address, "tcp:127.0.0.1:0") << "the port actually bound is printed";

    ::setenv("KX720_VIRTUAL_READER", address.c_str(), 1);
    uint8_t card[4] = {};
    ASSERT_EQ(ReadRFID(card), KX720_RC_OK);
    EXPECT_EQ(std::vector<uint8_t>(card, card + 4), (std::vector<uint8_t>{0x3D, 0x2C, 0x1B, 0x0A}));
    EXPECT_EQ(program.Send("quit"), "ok");
    EXPECT_EQ(program.Wait(), 0);
}

// Connections the stopped program never accepts, opened without waiting until its listening socket's queue is
// full: the state a reader stopped for a while reaches.
std::vector<int> FillTheQueueOf(const std::string& address)
{
    // Whatever does not parse as a TCP address is taken for the path of a Unix socket.
    const std::optional<net::TcpAddress> tcp = net::ParseTcpAddress(address);
    // Large enough for either kind of address, so one connect call serves both transports.
    sockaddr_storage target{};
    socklen_t length = 0;
    if (tcp) {
        sockaddr_in ipv4{};
        net::ToSockaddr(*tcp, ipv4);
        std::memcpy(&target, &ipv4, sizeof ipv4);
        length = sizeof ipv4;
    } else {
        sockaddr_un unix{};
        unix.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; the zeroed structure provides the
        // terminating zero.
        address.copy(unix.sun_path, sizeof(unix.sun_path) - 1);
        std::memcpy(&target, &unix, sizeof unix);
        length = sizeof unix;
    }
    std::vector<int> queued;
    // A TCP connect without room only sends its SYN again later, so a fixed number beyond the backlog.
    for (int i = 0; i < 64; ++i) {
        // Non-blocking, as a blocking connect to a full queue would hang the test itself.
        const int fd = ::socket(tcp ? AF_INET : AF_UNIX, (tcp ? SOCK_STREAM : SOCK_SEQPACKET) | SOCK_NONBLOCK, 0);
        // On a Unix socket a full queue makes connect fail, which ends the loop. On TCP a connect
        // under way reports EINPROGRESS and counts as waiting, so there the loop normally runs all
        // 64 rounds.
        const bool waiting =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&target), length) == 0 || (tcp && errno == EINPROGRESS);
        if (!waiting) {
            ::close(fd);
            break;
        }
        // The descriptors stay open because each holds its place in the queue; the caller closes
        // them after its check.
        queued.push_back(fd);
    }
    return queued;
}

// A reader stopped (SIGSTOP) with its queue full: a call fails within the reply wait instead of waiting for it
// for ever, on either transport.
TEST_F(VirtualReaderProgramTest, AStoppedReaderFailsACallWithinTheReplyWait)
{
    for (const std::vector<std::string>& serve :
         {std::vector<std::string>{"--socket", FSocket}, std::vector<std::string>{"--listen", "127.0.0.1:0"}}) {
        SCOPED_TRACE(serve[0]);
        ProgramUnderTest program(serve);
        const std::string announced = "virtual reader listening on ";
        // Read before the SIGSTOP, since a stopped program prints nothing.
        const std::string address = program.ReadLine().substr(announced.size());
        ::setenv("KX720_VIRTUAL_READER", address.c_str(), 1);
        ::kill(program.Pid(), SIGSTOP);
        // The kernel goes on accepting connections into the queue of a stopped process, so only a
        // full queue makes connecting itself the step that waits.
        const std::vector<int> queued = FillTheQueueOf(address);
        SetReplyTimeoutMs(ShortReplyTimeoutMs);
        uint8_t card[4] = {};
        const auto called = std::chrono::steady_clock::now();
        // Only failure is required, not a particular code.
        EXPECT_NE(ReadRFID(card), KX720_RC_OK);
        // The shipped wait for the identity at most, far below the endless wait this guards against.
        EXPECT_LT(std::chrono::steady_clock::now() - called, std::chrono::seconds(10));
        // This fixture does not restore the settings in its TearDown, so each round does it here.
        RestoreShippedSettings();
        for (const int fd : queued)
            ::close(fd);
    }
}

// Sends one 20-byte command report on a new connection to the reader's socket; returns the reply's status
// byte, or -1 without a reply.
int StatusOfCommand(const std::string& socketPath, const Report& command)
{
    // A sequenced-packet socket keeps message boundaries: one send is one command and one receive
    // is one reply, with no length byte as on TCP.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    Report reply{};
    // The steps run in order and stop at the first that fails; a short send or a short reply
    // counts as no answer.
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                          ::send(fd, command.data(), command.size(), 0) == static_cast<ssize_t>(command.size()) &&
                          ::recv(fd, reply.data(), reply.size(), 0) == static_cast<ssize_t>(reply.size());
    ::close(fd);
    // Byte 2 of a reply holds the status, after the report number and the echoed command.
    return answered ? reply[2] : -1;
}

TEST_F(VirtualReaderProgramTest, EachProcessOnTheSocketLogsInForItself)
{
    ProgramUnderTest program({"--socket", FSocket, "--tag", "0a1b2c3d"});
    ASSERT_EQ(program.ReadLine(), "virtual reader listening on " + FSocket);
    // The login code fills bytes 2 to 6, and the remaining bytes of the report are zero.
    const Report login{1,
                       0x7A,
                       BuiltInLoginCode[0],
                       BuiltInLoginCode[1],
                       BuiltInLoginCode[2],
                       BuiltInLoginCode[3],
                       BuiltInLoginCode[4]};
    const Report readTag{1, 0x64};
    ASSERT_EQ(StatusOfCommand(FSocket, login), StatusDone);

    const pid_t other = ::fork();
    // _exit skips destructors and exit handlers; a normal return would run the child's copy of
    // ProgramUnderTest and kill the reader that the parent still uses.
    if (other == 0)
        ::_exit(StatusOfCommand(FSocket, readTag));
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    // The status travels back as the child's exit code, which holds one byte; no reply would
    // arrive as 255.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, StatusNotLoggedIn) << "another process is refused";
    // StatusOfCommand connects anew each time, so the login belongs to the process and not to one
    // connection.
    EXPECT_EQ(StatusOfCommand(FSocket, readTag), StatusDone) << "this one keeps its login on a new connection";
    EXPECT_EQ(program.Send("quit"), "ok");
    EXPECT_EQ(program.Wait(), 0);
}

TEST_F(VirtualReaderProgramTest, ServesOtherHostsOnlyWithAllowRemote)
{
    // The first address stands for every interface of the machine. The second lies in a range
    // reserved for documentation, so it is not expected to be an address of this machine.
    for (const char* address : {"0.0.0.0:0", "192.0.2.7:0"}) {
        // The message goes to standard error, so that is joined to the output pipe for ReadLine to
        // see it.
        ProgramUnderTest refused({"--listen", address}, true);
        EXPECT_EQ(refused.ReadLine(), "--listen " + std::string(address).substr(0, std::string(address).find(':')) +
                                          " is not a loopback address: every host that reaches it could read and "
                                          "write tags; add --allow-remote to serve other hosts");
        EXPECT_EQ(refused.Wait(), 2) << address;
    }
    ProgramUnderTest loopback({"--listen", "127.0.0.2:0"});
    EXPECT_EQ(loopback.ReadLine().substr(0, 42), "virtual reader listening on tcp:127.0.0.2:");
    EXPECT_EQ(loopback.Send("quit"), "ok");
    EXPECT_EQ(loopback.Wait(), 0);
    ProgramUnderTest allowed({"--listen", "0.0.0.0:0", "--allow-remote"});
    EXPECT_EQ(allowed.ReadLine().substr(0, 40), "virtual reader listening on tcp:0.0.0.0:");
    EXPECT_EQ(allowed.Send("quit"), "ok");
    EXPECT_EQ(allowed.Wait(), 0);
}

TEST_F(VirtualReaderProgramTest, RefusesBadOptions)
{
    // No transport at all, an option without its value, values too short or of the wrong kind, an
    // unknown option, a host name, a port out of range, and both transports at once.
    const std::vector<std::vector<std::string>> badOptions = {
        {},
        {"--socket"},
        {"--socket", FSocket, "--tag", "123"},
        {"--socket", FSocket, "--vendor-id", "48"},
        {"--socket", FSocket, "--reply-delay-ms", "soon"},
        {"--socket", FSocket, "--colour", "red"},
        {"--socket", FSocket, "--control", "tty"},
        {"--listen", "localhost:8888"},
        {"--listen", "127.0.0.1:65536"},
        {"--socket", FSocket, "--listen", "127.0.0.1:0"},
    };
    for (const auto& args : badOptions) {
        ProgramUnderTest program(args);
        // Standard error is not captured here, so the empty line means that the program ended
        // without announcing a socket.
        EXPECT_EQ(program.ReadLine(), "");
        // The label avoids calling back() on the empty list of the first case.
        EXPECT_EQ(program.Wait(), 2) << (args.empty() ? "no options" : args.back());
    }
}

}  // namespace
}  // namespace kx720
