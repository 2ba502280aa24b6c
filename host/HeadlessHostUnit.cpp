#include "host/HeadlessHostUnit.h"

#include <exception>
#include <ostream>

#include "common/VisibleMessageUnit.h"
#include "host/ApplicationUnit.h"
#include "host/DataDirectoryLockUnit.h"
#include "host/InterfaceServerUnit.h"
#include "host/ServiceNotifyUnit.h"
#include "host/StopRequestUnit.h"

int RunHeadless(const std::string& dataDir, std::ostream& out, std::ostream& err)
{
    if (!DataDirectoryExists(dataDir, err))
        return 1;
    const auto directoryLock = LockDataDirectory(dataDir, err);
    if (!directoryLock)
        return 1;
    // Held here, so every server thread inherits the hold and only the wait below sees a stop request.
    TStopRequests stopRequests;

    TApplication application(dataDir);
    application.AttachHand(CreateHandDevice());
    application.StartHttpEndpoint();
    ReportWarnings(application.Warnings(), err);
    TInterfaceServer server([&out](const std::string& line) {
        PrintLine(out, line);
        out.flush();
    });
    const auto notify = [&err](const char* state) {
        if (const std::string problem = NotifyServiceManager(state); !problem.empty())
            ReportWarnings({problem}, err);
    };
    int exitCode = 0;
    try {
        server.StartServer();
        application.HttpEndpoint().SetConnectionSource(&server.RequestServer());
        // Under systemd (Type=notify) the service counts as started only once the port accepts;
        // without NOTIFY_SOCKET these calls do nothing.
        notify("READY=1");
        stopRequests.Wait();
        notify("STOPPING=1");
    } catch (const std::exception& error) {
        PrintLine(err, std::string("kx720hand: ") + error.what());
        exitCode = 1;
    }
    application.HttpEndpoint().SetConnectionSource(nullptr);
    server.StopServer();
    application.DetachHand();
    if (const std::string lost = application.CloseHandRegister(); !lost.empty()) {
        PrintLine(err, "kx720hand: " + lost);
        exitCode = 1;
    }
    return exitCode;
}
