#include "host/HeadlessHostUnit.h"

#include <signal.h>

#include <exception>

#include "host/ApplicationUnit.h"
#include "host/InterfaceServerUnit.h"
#include "host/ServiceNotifyUnit.h"

int RunHeadless(const std::string& dataDir, std::ostream& out, std::ostream& err)
{
    if (!DataDirectoryExists(dataDir, err))
        return 1;
    // Blocked here, so every server thread inherits the mask and only sigwait sees them.
    const sigset_t stopSignals = BlockStopSignals();

    TApplication application(dataDir);
    application.AttachHand(CreateHandDevice());
    application.StartHttpEndpoint();
    ReportWarnings(application.Warnings(), err);
    TInterfaceServer server([&out](const std::string& line) { out << line << std::endl; });
    int exitCode = 0;
    try {
        server.StartServer();
        // Under systemd (Type=notify) the service counts as started only once the port accepts;
        // without NOTIFY_SOCKET these calls do nothing.
        NotifyServiceManager("READY=1");
        int signal = 0;
        sigwait(&stopSignals, &signal);
        NotifyServiceManager("STOPPING=1");
    } catch (const std::exception& error) {
        err << "kx720hand: " << error.what() << '\n';
        exitCode = 1;
    }
    server.StopServer();
    application.DetachHand();
    return exitCode;
}
