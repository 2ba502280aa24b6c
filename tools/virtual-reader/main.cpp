// kx720-virtual-reader: serves a reader in software on a Unix socket or a TCP port; control commands on
// standard input (unless --control none).
#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/TranslationUnit.h"
#include "reader/shared/HexText.h"
#include "reader/shared/Sockets.h"
#include "tools/virtual-reader/ControlChannel.h"
#include "tools/virtual-reader/VirtualReader.h"

namespace {

std::string UsageText()
{
    // TRANSLATORS: the options, HEX8 and the like, and the variable KX720_VIRTUAL_READER stay as they are.
    return Tr("usage: kx720-virtual-reader --socket PATH | --listen HOST:PORT [options]\n"
              "  --socket PATH          serve on this Unix socket\n"
              "  --listen HOST:PORT     serve on this TCP address instead (port 0: any free port, printed at start);\n"
              "                         HOST is a loopback address (127.x.x.x) unless --allow-remote is given\n"
              "  --allow-remote         allow --listen on an address other hosts can reach: they can then read and\n"
              "                         write tags through it\n"
              "  --tag HEX8             start with a tag of this identity on the reader\n"
              "  --hand-data HEX8       its hand record (default 0000FF00)\n"
              "  --hand-type HEX8       its hand-type record (default 00000000)\n"
              "  --trace FILE           write every command received and reply sent as a line of hex (the trace in\n"
              "                         memory keeps only the last 10000)\n"
              "  --reply-delay-ms N     delay every reply by N milliseconds\n"
              "  --silent               take commands but never reply\n"
              "  --vendor-id HEX4       announced USB vendor id (default 0483)\n"
              "  --product-id HEX4      announced USB product id (default 5750)\n"
              "  --login-code HEX10     the login code the reader accepts (default: the build's)\n"
              "  --control stdin|none   read control commands from standard input (default, and only while in\n"
              "                         the foreground of its terminal), or never\n"
              "Then point the library at it: KX720_VIRTUAL_READER=PATH or KX720_VIRTUAL_READER=tcp:HOST:PORT.\n"
              "Type help for the control commands.\n");
}

struct ProgramOptions {
    std::string address;                  // a socket path or tcp:HOST:PORT
    std::vector<std::string> startLines;  // control commands that set the starting state
    bool allowRemote = false;             // serve a TCP address other hosts can reach
    bool controlInput = true;             // read control commands from standard input
    kx720::VirtualReaderOptions reader;
};

// Whether a parsed tcp:HOST:PORT (numeric IPv4 host) can be reached from other hosts.
bool ReachableFromOtherHosts(const kx720::net::TcpAddress& address)
{
    return !address.host.starts_with("127.");
}

bool ParseId(const std::string& text, uint16_t& id)
{
    std::array<uint8_t, 2> bytes{};
    if (!kx720::ParseHexBytes(text, bytes))
        return false;
    // The high byte comes first: "0483" gives the bytes 04 and 83, and so 0x0483.
    id = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    return true;
}

// False (after a message) when the command line is not usable.
bool ParseOptions(int argc, char** argv, ProgramOptions& options)
{
    std::string tag, handData, handType;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--silent") {
            options.startLines.push_back("silent on");
            continue;
        }
        if (name == "--allow-remote") {
            options.allowRemote = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << Format(Tr("missing value after %1"), name) << '\n';
            return false;
        }
        const std::string value = argv[++i];
        bool valid = true;
        if (name == "--socket" || name == "--listen") {
            valid = options.address.empty();  // one place to serve at
            options.address = name == "--listen" ? kx720::net::TcpScheme + value : value;
            if (name == "--listen")
                valid = valid && kx720::net::ParseTcpAddress(options.address).has_value();
        } else if (name == "--tag")
            tag = value;
        else if (name == "--hand-data")
            handData = " hand=" + value;
        else if (name == "--hand-type")
            handType = " type=" + value;
        else if (name == "--trace")
            options.reader.traceFile = value;
        else if (name == "--reply-delay-ms")
            options.startLines.push_back("delay " + value);
        else if (name == "--vendor-id")
            valid = ParseId(value, options.reader.vendorId);
        else if (name == "--product-id")
            valid = ParseId(value, options.reader.productId);
        else if (name == "--login-code")
            valid = kx720::ParseHexBytes(value, options.reader.loginCode);
        else if (name == "--control") {
            valid = value == "stdin" || value == "none";
            options.controlInput = value == "stdin";
        } else
            valid = false;
        if (!valid) {
            std::cerr << Format(Tr("bad option %1 %2"), name, value) << '\n';
            return false;
        }
    }
    if (options.address.empty()) {
        std::cerr << Tr("--socket or --listen is required") << '\n';
        return false;
    }
    const std::optional<kx720::net::TcpAddress> tcp = kx720::net::ParseTcpAddress(options.address);
    if (tcp && ReachableFromOtherHosts(*tcp) && !options.allowRemote) {
        std::cerr << Format(Tr("--listen %1 is not a loopback address: every host that reaches it could read and "
                               "write tags; add --allow-remote to serve other hosts"),
                            tcp->host)
                  << '\n';
        return false;
    }
    if (!tag.empty())
        options.startLines.push_back("place " + tag + handData + handType);
    return true;
}

void AnswerLine(kx720::ControlChannel& control, const std::string& line)
{
    const std::string answer = control.Execute(line);
    if (!answer.empty())
        std::cout << answer << std::endl;
}

#ifdef _WIN32
// Answers control lines from standard input (when inputOpen) until quit; after the end of input it serves until
// Ctrl-C ends the process.
void RunControlLoop(kx720::ControlChannel& control, bool inputOpen)
{
    for (std::string line; inputOpen && !control.QuitRequested() && std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        AnswerLine(control, line);
    }
    while (!control.QuitRequested())
        ::Sleep(INFINITE);
}
#else
// How often a reader in the background looks whether its terminal gave it the foreground.
constexpr int ForegroundLookMs = 500;

// False while standard input is a terminal whose foreground is another process group (a job started with
// & in a shell): a read then would stop the process (SIGTTIN) or fail.
bool InputReadable()
{
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    return foreground < 0 || foreground == ::getpgrp();
}

// Answers control lines from standard input until quit, or until SIGINT or SIGTERM. Without inputOpen only the
// signals are waited for.
void RunControlLoop(kx720::ControlChannel& control, int signalFd, bool inputOpen)
{
    std::string buffered;
    while (!control.QuitRequested()) {
        const bool watchInput = inputOpen && InputReadable();
        pollfd watched[2] = {{signalFd, POLLIN, 0}, {watchInput ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(watched, 2, inputOpen && !watchInput ? ForegroundLookMs : -1) < 0)
            continue;
        if (watched[0].revents & POLLIN)
            return;
        if (!(watched[1].revents & (POLLIN | POLLHUP)))
            continue;
        char chunk[512];
        const ssize_t length = ::read(STDIN_FILENO, chunk, sizeof(chunk));
        // EIO: sent to the background between the look and the read (wait for the foreground again), unless
        // the terminal hung up.
        if (length < 0 && (errno == EINTR || errno == EAGAIN || (errno == EIO && !InputReadable())))
            continue;
        if (length <= 0) {
            inputOpen = false;  // keep serving until a signal
            continue;
        }
        buffered.append(chunk, length);
        for (size_t end; (end = buffered.find('\n')) != std::string::npos && !control.QuitRequested();) {
            AnswerLine(control, buffered.substr(0, end));
            buffered.erase(0, end + 1);
        }
    }
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    InitTranslation();
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << UsageText();
        return 0;
    }
    ProgramOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << UsageText();
        return 2;
    }
#ifndef _WIN32
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before the server thread starts, so it inherits
    // A read of the terminal from the background fails instead of stopping the process, and with it every
    // program that waits for the reader's replies.
    ::signal(SIGTTIN, SIG_IGN);
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
#endif
    try {
        kx720::VirtualReader reader(options.address, options.reader);
        kx720::ControlChannel control(reader);
        for (const std::string& line : options.startLines) {
            const std::string answer = control.Execute(line);
            if (answer != "ok") {
                std::cerr << line << ": " << answer << '\n';
                return 2;
            }
        }
        // Untranslated: scripts and tests read the address from this line.
        std::cout << "virtual reader listening on " << reader.Address() << std::endl;
#ifdef _WIN32
        RunControlLoop(control, options.controlInput);
#else
        RunControlLoop(control, signalFd, options.controlInput);
#endif
    } catch (const std::system_error& error) {
        std::cerr << "kx720-virtual-reader: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
