#include "host/ApplicationUnit.h"

#include <filesystem>

#include "admin/IniFileUnit.h"
#include "hand/KX720HandUnit.h"
#include "host/GlobalsUnit.h"

bool DataDirectoryExists(const std::string& dataDir, std::ostream& err)
{
    if (std::filesystem::is_directory(dataDir))
        return true;
    err << "kx720hand: data directory does not exist: " << dataDir << '\n';
    return false;
}

sigset_t BlockStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

TApplication::TApplication(const std::string& dataDir)
{
    const std::string iniFileName = dataDir + "Option.ini";
    const TIniFile ini(iniFileName);
    FOption = std::make_unique<TOption>(iniFileName);
    FOption->Load(ini);
    Option = FOption.get();
    FSysOption = std::make_unique<TSysOption>(iniFileName);
    FSysOption->Load(ini);
    SysOption = FSysOption.get();
    FOptionWarnings = ini.Warnings();
    FLogFile = std::make_unique<TLogFile>(TLogFile::DayFileName(dataDir), *FSysOption);
    LogFile = FLogFile.get();
    FDoorlockRecordManager = std::make_unique<TDoorlockRecordManager>(
        TDoorlockRecordManager::ConnectionFor(FSysOption->DbConnection, dataDir));
    DoorlockRecordManager = FDoorlockRecordManager.get();
    FDoorlockRecordManager->Open();
}

TApplication::~TApplication()
{
    DetachHand();
    DoorlockRecordManager = nullptr;
    FDoorlockRecordManager.reset();
    LogFile = nullptr;
    FLogFile.reset();
    SysOption = nullptr;
    FSysOption.reset();
    Option = nullptr;
    FOption.reset();
}

const std::vector<std::string>& TApplication::OptionWarnings() const { return FOptionWarnings; }

void TApplication::AttachHand(std::unique_ptr<TBaseHand> device)
{
    FHand = std::move(device);
    FHand->OpenPort();
    InterfaceKind = ikHand;
    Hand = FHand.get();
}

void TApplication::DetachHand()
{
    if (!FHand)
        return;
    FHand->ClosePort();
    Hand = nullptr;
    FHand.reset();
}

std::unique_ptr<TBaseHand> CreateHandDevice(std::function<void()> showOptionDialog)
{
    return std::make_unique<TKX720Hand>(std::move(showOptionDialog));
}

std::string ExecutableDirectory()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}
