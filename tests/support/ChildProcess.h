#pragma once
// A program started for a whole-process test or benchmark, ended (SIGKILL) when the object goes.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Failure guard for every wait on a child process; never reached when the code under test works.
constexpr auto ProcessGuard = std::chrono::seconds(30);

class TChildProcess {
public:
    // Starts program with arguments; environment is this process's with the given "NAME=value"
    // entries replacing or adding variables. Standard output goes to outputFile, standard error to
    // errorFile, or to outputFile as well when errorFile is "".
    TChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const std::string& outputFile,
                  const std::string& errorFile = "");
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    pid_t Pid() const { return FPid; }
    void Signal(int signal);
    // The exit code (128 + signal when killed); nullopt while still running after ProcessGuard.
    std::optional<int> WaitForExit();

private:
    pid_t FPid = 0;
    std::optional<int> FExitCode;
};

// What a program that ran to its end left behind.
struct TProgramRun {
    std::optional<int> ExitCode;  // nullopt when it still ran after ProcessGuard (then killed)
    std::string Output;
    std::string Errors;
};

// Runs program to its end, as TChildProcess starts it; its standard output and error pass through
// files in scratchDir.
TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::string& scratchDir);

// True once something accepts connections on 127.0.0.1:port, false after ProcessGuard.
bool WaitUntilListening(uint16_t port);
// True once the file holds text, false after ProcessGuard.
bool WaitUntilFileHolds(const std::string& fileName, const std::string& text);
// Resident set size of a process in kilobytes (VmRSS), 0 when unknown.
long ResidentKilobytes(pid_t pid);
// The most resident memory the process has had so far (VmHWM), in kilobytes; 0 when unknown.
long PeakResidentKilobytes(pid_t pid);

}  // namespace testsupport
