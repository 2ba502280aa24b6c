/*
 * Starts a program with its streams tied to files, waits for it under a time guard, and reads
 * memory figures of a process from /proc. RunProgram builds on TChildProcess: it constructs one,
 * waits for the exit, lets the destructor end what still runs, and only then reads the files. The
 * waits for an exit, a listening port or a text in a file share one polling loop, so the same time
 * limit bounds them. FExitCode links waiting and destruction: once it is set, the child has been
 * reaped and its pid is no longer waited for.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>

#include "tests/support/FileText.h"
#include "tests/support/WireClient.h"

extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;
// Polling step of the guarded waits below.
constexpr auto PollStep = std::chrono::milliseconds(5);

// Checks condition every PollStep until it holds (true) or ProcessGuard has passed (false).
bool PollUntil(const std::function<bool()>& condition)
{
    // The steady clock keeps the limit right when the system time is changed during a wait.
    const auto deadline = Clock::now() + ProcessGuard;
    while (!condition()) {
        // The deadline is looked at only after a failed check, so condition runs at least once and
        // is tried again after the last sleep.
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(PollStep);
    }
    return true;
}

// "PATH=/bin" gives "PATH"; an entry without '=' is its own name, because substr then takes the
// whole text.
std::string VariableName(std::string_view entry)
{
    return std::string(entry.substr(0, entry.find('=')));
}

}  // namespace

TChildProcess::TChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment, const std::string& outputFile,
                             const std::string& errorFile)
{
    // posix_spawn wants char* arrays ended by a null pointer. They point into the caller's
    // strings, which outlive the call, so nothing is copied.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    // An inherited variable is passed on only when no given entry has its name: with "HOME=/tmp"
    // given, the parent's HOME is skipped and its PATH kept.
    for (char** variable = environ; *variable; ++variable) {
        const std::string name = VariableName(*variable);
        bool replaced = false;
        for (const std::string& entry : environment)
            replaced = replaced || VariableName(entry) == name;
        if (!replaced)
            envp.push_back(*variable);
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child carries out these actions in the order they were added. Reading standard input
    // gives end of file at once, so a test can't hang on a program that asks for input.
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The dup2 must follow the opening of standard output, whose descriptor it copies. Both
    // streams then share one file offset and don't overwrite each other.
    if (errorFile.empty())
        posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = posix_spawn(&FPid, program.c_str(), &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    // posix_spawn returns the error number instead of setting errno. Since the constructor throws,
    // the destructor doesn't run, and so no signal goes to pid 0, which would mean the whole
    // process group.
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "posix_spawn " + program);
}

// Without an exit code the child hasn't been reaped. The waitpid after the kill keeps it from
// staying behind as a zombie.
TChildProcess::~TChildProcess()
{
    if (!FExitCode) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
}

void TChildProcess::Signal(int signal)
{
    ::kill(FPid, signal);
}

std::optional<int> TChildProcess::WaitForExit()
{
    PollUntil([this] {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs. A child that exits with 3 gives 3,
        // one ended by SIGKILL (9) gives 137. A stored code is kept, so later calls don't wait for
        // a reaped pid.
        if (!FExitCode && ::waitpid(FPid, &status, WNOHANG) == FPid)
            FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return FExitCode.has_value();
    });
    return FExitCode;
}

TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::string& scratchDir)
{
    const std::string outputFile = scratchDir + "/run-output.txt";
    const std::string errorFile = scratchDir + "/run-errors.txt";
    TProgramRun run;
    {
        // The inner scope ends the child before its files are read, even when the wait ran out of
        // time.
        TChildProcess child(program, arguments, environment, outputFile, errorFile);
        run.ExitCode = child.WaitForExit();
    }
    run.Output = ReadFile(outputFile);
    run.Errors = ReadFile(errorFile);
    std::remove(outputFile.c_str());
    std::remove(errorFile.c_str());
    return run;
}

bool WaitUntilListening(uint16_t port)
{
    return PollUntil([port] {
        // A std::system_error counts as "not yet" and leads to another try; other exceptions leave
        // the wait.
        try {
            TWireClient probe(port);
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    });
}

bool WaitUntilFileHolds(const std::string& fileName, const std::string& text)
{
    // The file is read from its start at each try, so text that arrives in several writes is still
    // found.
    return PollUntil([&] { return ReadFile(fileName).find(text) != std::string::npos; });
}

namespace {

// A "Name:   N kB" line of the process's status, in kilobytes; 0 when unknown.
long StatusKilobytes(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // When the process is gone the file doesn't open, the loop is skipped and 0 is returned. The
    // colon makes the name match in full, and stol skips the blanks and stops before " kB".
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::stol(line.substr(name.size() + 1));
    return 0;
}

}  // namespace

long ResidentKilobytes(pid_t pid)
{
    return StatusKilobytes(pid, "VmRSS");
}

long PeakResidentKilobytes(pid_t pid)
{
    return StatusKilobytes(pid, "VmHWM");
}

}  // namespace testsupport
