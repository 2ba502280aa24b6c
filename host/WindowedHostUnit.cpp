#include "host/WindowedHostUnit.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTranslator>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <type_traits>

#include "common/TranslationUnit.h"
#include "common/VisibleMessageUnit.h"
#include "hand/OptionFormUnit.h"
#include "host/ApplicationUnit.h"
#include "host/DataDirectoryLockUnit.h"
#include "host/MainFormUnit.h"
#include "host/StopRequestUnit.h"
#include "host/WindowPlugInUnit.h"

int RunWindowed(const std::string& dataDir, int argc, char** argv)
{
    if (!DataDirectoryExists(dataDir, std::cerr))
        return 1;
    const auto directoryLock = LockDataDirectory(dataDir, std::cerr);
    if (!directoryLock)
        return 1;
    // Held before any thread exists, so only the notifier below sees a stop request.
    TStopRequests stopRequests;

    TApplication application(dataDir);
    QApplication qtApplication(argc, argv);
    // Qt took the whole locale from the environment; numbers keep the "C" form (a stamp stored as text is
    // read with strtod), as in the headless mode, whatever the desk's locale.
    std::setlocale(LC_NUMERIC, "C");
    if (!LoadQtChineseTexts(qtApplication))
        PrintLine(std::cerr, "kx720hand: " + Tr("Qt's Chinese texts are missing (Debian package "
                                                "qt6-translations-l10n): standard buttons show English"));
    QApplication::setQuitOnLastWindowClosed(false);
    // A system shutdown is no operator: it ends the window without the password, and the server still
    // stops in order (requests on the reader finish) before the device is closed. exit(), unlike quit(),
    // ends every event loop, open dialogs included, without asking the windows to close.
    QSocketNotifier stopNotifier(stopRequests.ReadableDescriptor(), QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
    application.AttachHand(CreateHandDevice(ShowHandOptionDialog));
    application.StartHttpEndpoint();
    ReportWarnings(application.Warnings(), std::cerr);
    ShowMainForm(application.StartupWarnings());
    application.DetachHand();
    if (const std::string lost = application.CloseHandRegister(); !lost.empty()) {
        PrintLine(std::cerr, "kx720hand: " + lost);
        return 1;
    }
    return 0;
}

static_assert(std::is_same_v<decltype(kx720_run_window), TRunWindowEntry>);

int kx720_run_window(const char* dataDir, int argc, char** argv)
{
    return RunWindowed(dataDir, argc, argv);
}

bool LoadQtChineseTexts(QCoreApplication& application)
{
    auto* translator = new QTranslator(&application);  // lives as long as the application
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}
