#include "host/HeadlessHostUnit.h"

#include <signal.h>

#include <exception>
#include <filesystem>

#include "host/ApplicationUnit.h"
#include "host/InterfaceServerUnit.h"

namespace {

sigset_t StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

int RunHeadless(const std::string& dataDir, std::ostream& out, std::ostream& err)
{
    if (!std::filesystem::is_directory(dataDir)) {
        err << "kx720hand: data directory does not exist: " << dataDir << '\n';
        return 1;
    }
    // Blocked here, so every server thread inherits the mask and only sigwait sees them.
    const sigset_t stopSignals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TApplication application(dataDir);
    application.AttachHand(CreateHandDevice());
    TInterfaceServer server([&out](const std::string& line) { out << line << std::endl; });
    int exitCode = 0;
    try {
        server.StartServer();
        int signal = 0;
        sigwait(&stopSignals, &signal);
    } catch (const std::exception& error) {
        err << "kx720hand: " << error.what() << '\n';
        exitCode = 1;
    }
    server.StopServer();
    application.DetachHand();
    return exitCode;
}
