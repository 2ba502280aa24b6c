#include "host/ApplicationUnit.h"

#include <chrono>
#include <filesystem>
#include <iostream>

#include "admin/IniFileUnit.h"
#include "admin/UnknownOptionKeysUnit.h"
#include "common/HostNameUnit.h"
#include "common/TranslationUnit.h"
#include "common/VisibleMessageUnit.h"
#include "hand/KX720HandUnit.h"
#include "hand/ReaderProbeUnit.h"
#include "host/DataDirectoryAccessUnit.h"
#include "host/FileOwnerUnit.h"
#include "host/OptionObjectsUnit.h"
#include "host/ProgramKindsUnit.h"
#include "interface/GlobalsUnit.h"
#include "server/HttpServerUnit.h"

namespace {

// How long the stop waits for the register to store what waits; what it has not stored stays in the journal.
constexpr std::chrono::milliseconds RegisterStopWait{1000};
// How long a read of the register under way at the stop may still wait for the store: within the endpoint's
// wait for its replies, so that its answer (503 when cut) still goes out.
constexpr std::chrono::milliseconds RegisterReadStopWait = THttpServer::StopWait / 2;

}  // namespace

bool DataDirectoryExists(const std::string& dataDir, std::ostream& err)
{
    // A missing path gives false, but this overload throws when the path cannot be examined, for
    // instance for lack of permission on a parent directory.
    if (std::filesystem::is_directory(dataDir))
        return true;
    PrintLine(err, "kx720hand: " + Format(Tr("data directory does not exist: %1"), dataDir));
    return false;
}

std::string DataDirectoryWriteProblem(const std::string& dataDir)
{
    const std::string refusal = WriteRefusal(dataDir);
    if (refusal.empty())
        return {};
    return Format(Tr("data directory %1 is not writable (%2): the day log and changed options will not be saved"),
                  dataDir, refusal);
}

std::string RecordStoreProblem(TDoorlockRecordManager& store)
{
    // This is no mere check: the call opens the store that the program goes on to use.
    if (store.Open())
        return {};
    return Format(Tr("the door-lock record store cannot be opened: %1"), store.OpenError());
}

THandRegisterLimits RegisterLimits(const TServerOption& options)
{
    constexpr uint64_t megabyte = 1ull << 20;
    return {static_cast<uint64_t>(options.RegisterMaxWaitingRows),
            static_cast<uint64_t>(options.RegisterMaxWaitingMegabytes) * megabyte,
            static_cast<uint64_t>(options.RegisterMaxRowsPerDay)};
}

TStartupWarning RegisterWriteWarning(const THandRegister& handRegister)
{
    // Read once, so that the plural form and the number shown agree even if another write fails in
    // the meantime. Zero gives a warning with an empty text.
    const uint64_t failures = handRegister.WriteFailures();
    if (failures == 0)
        return {TStartupWarning::TKind::Register, {}};
    return {TStartupWarning::TKind::Register,
            Format(TrPlural("%1 row of the hand register could not be written: %2",
                            "%1 rows of the hand register could not be written: %2", failures),
                   failures, handRegister.LastWriteFailure())};
}

std::vector<std::string> LoadOptions(TOption& option, TSysOption& sysOption, TServerOption& serverOption,
                                     THttpOption& httpOption, TReaderOption& readerOption)
{
    const TIniFile ini(sysOption.IniFileName);
    LoadOptionObjects(ini, option, sysOption, serverOption, httpOption, readerOption);
    std::vector<std::string> warnings = ini.Warnings();
    for (std::string& unknown : UnknownOptionWarnings(ini))
        warnings.push_back(std::move(unknown));
    return warnings;
}

void ReportWarnings(const std::vector<std::string>& warnings, std::ostream& err)
{
    for (const std::string& warning : warnings)
        PrintLine(err, "kx720hand: " + Format(Tr("warning: %1"), warning));
}

TApplication::TApplication(const std::string& dataDir)
{
    const std::string iniFileName = OptionFileName(dataDir);
    FOption = std::make_unique<TOption>(iniFileName);
    FSysOption = std::make_unique<TSysOption>(iniFileName);
    FServerOption = std::make_unique<TServerOption>();
    FOptionWarnings = LoadOptions(*FOption, *FSysOption, *FServerOption, FHttpOption, FReaderOption);
    for (const std::string& warning : FOptionWarnings)
        FWarnings.push_back({TStartupWarning::TKind::Option, warning});
    Option = FOption.get();
    SysOption = FSysOption.get();
    ServerOption = FServerOption.get();
    ReaderOption = &FReaderOption;
    FLogFile = std::make_unique<TLogFile>(TLogFile::TDayFiles{dataDir}, *FSysOption,
                                          DayLogCeilingBytes(FServerOption->LogMaxMegabytesPerDay));
    LogFile = FLogFile.get();
    FLogRetention = std::make_unique<TLogRetention>(dataDir, FServerOption->LogKeepDays);
    FDoorlockRecordManager = std::make_unique<TDoorlockRecordManager>(
        TDoorlockRecordManager::ConnectionFor(FSysOption->DbConnection, dataDir));
    DoorlockRecordManager = FDoorlockRecordManager.get();
    using TKind = TStartupWarning::TKind;
    std::vector<TStartupWarning> problems = {{TKind::DataDirectory, DataDirectoryWriteProblem(dataDir)}};
    for (const std::string& exposure : DataDirectoryExposure(dataDir))
        problems.push_back({TKind::DataDirectory, exposure});
    for (const std::string& unwritable : UnwritableDataFiles(dataDir, FSysOption->DbConnection.empty()))
        problems.push_back({TKind::DataDirectory, unwritable});
    problems.push_back({TKind::DataDirectory, FLogFile->PlaceProblem()});
    // Told at start with the rest; one that comes up later (a link or a FIFO put in the log's place while the
    // program runs) goes to standard error once, since its entries are lost.
    FLogFile->SetWarningSink([](const std::string& problem) { ReportWarnings({problem}, std::cerr); });
    problems.push_back({TKind::RecordStore, RecordStoreProblem(*FDoorlockRecordManager)});
    const std::string journal = THandRegisterStore::JournalFileFor(dataDir);
    if (const std::string refused = THandRegisterJournal::PlaceProblem(journal); !refused.empty()) {
        problems.push_back({TKind::Register, refused});
        FLogFile->AddLine(refused);
    } else {
        FHandRegister = std::make_unique<THandRegisterStore>(
            TRecordStore::ConnectionFor(FSysOption->DbConnection, dataDir), journal, LocalHostName(),
            FServerOption->RegisterKeepDays, RegisterLimits(*FServerOption));
        // A database that does not answer must not hold up the start: the rows wait in the journal meanwhile.
        FHandRegister->OpenInBackground();
        HandRegister = FHandRegister.get();
    }
    if (FServerOption->RepeatWindowSeconds > 0)
        FHandRepeat = std::make_unique<THandRepeat>(THandRepeat::FileFor(dataDir), FServerOption->RepeatWindow());
    HandRepeat = FHandRepeat.get();
    for (const TStartupWarning& problem : problems)
        if (!problem.Text.empty())
            FWarnings.push_back(problem);
}

TApplication::~TApplication()
{
    DetachHand();
    HandRepeat = nullptr;
    FHandRepeat.reset();
    CloseHandRegister();
    DoorlockRecordManager = nullptr;
    FDoorlockRecordManager.reset();
    FLogRetention.reset();
    LogFile = nullptr;
    FLogFile.reset();
    ReaderOption = nullptr;
    ServerOption = nullptr;
    FServerOption.reset();
    SysOption = nullptr;
    FSysOption.reset();
    Option = nullptr;
    FOption.reset();
}

std::string TApplication::CloseHandRegister()
{
    HandRegister = nullptr;
    if (!FHandRegister)
        return {};
    std::string lost;
    uint64_t inJournal = 0;
    // Halfway, so that the thread, its statement cut, ends within the wait.
    FHandRegister->CutStatementsAt(std::chrono::steady_clock::now() + RegisterStopWait / 2);
    if (FHandRegister->Stop(RegisterStopWait)) {
        const THandRegisterStore::TLeftRows left = FHandRegister->LeaveWaitingRows();
        inJournal = left.InJournal;
        lost = left.Lost;
        FHandRegister.reset();
    } else {
        // Its thread is still inside a database that does not answer; the rows it holds are in the journal.
        inJournal = FHandRegister->WaitingRows();
        static_cast<void>(FHandRegister.release());
    }
    if (inJournal > 0) {
        const std::string notice = Format(
            TrPlural("the stop leaves %1 row of the hand register in its journal, to be stored at the next start",
                     "the stop leaves %1 rows of the hand register in its journal, to be stored at the next start",
                     inJournal),
            inJournal);
        AddLogEntry(notice);
        ReportWarnings({notice}, std::cerr);
    }
    return lost;
}

const std::vector<std::string>& TApplication::OptionWarnings() const
{
    return FOptionWarnings;
}

std::vector<std::string> TApplication::Warnings() const
{
    std::vector<std::string> lines;
    for (const TStartupWarning& warning : FWarnings)
        lines.push_back(warning.Text);
    return lines;
}

void TApplication::AnnounceVirtualReader()
{
    const std::string notice = VirtualReaderNotice(FReaderOption.Device);
    if (notice.empty())
        return;
    FWarnings.push_back({TStartupWarning::TKind::VirtualReader, notice});
    FLogFile->AddLine(notice);
}

void TApplication::AttachHand(std::unique_ptr<TBaseHand> device)
{
    AnnounceVirtualReader();
    FHand = std::move(device);
    if (!FHand->OpenPort())
        FWarnings.push_back({TStartupWarning::TKind::Reader, ReaderProbeText(ProbeReader(FReaderOption.Device))});
    InterfaceKind = ServedKind().Kind;
    Hand = FHand.get();
}

void TApplication::StartHttpEndpoint()
{
    const std::string problem =
        FHttpEndpoint.Start(FHttpOption, *FServerOption, (*FSysOption).*ServedKind().Port, FReaderOption.Device);
    if (!problem.empty())
        FWarnings.push_back({TStartupWarning::TKind::Http, problem});
}

void TApplication::DetachHand()
{
    // Set since the PMS port's stop (also when it never ran), so that no wait of either carries anything out.
    SetServerStopping(true);
    // A read of the register waiting for a database that stopped answering would hold the endpoint's stop.
    if (FHandRegister)
        FHandRegister->CutStatementsAt(std::chrono::steady_clock::now() + RegisterReadStopWait);
    FHttpEndpoint.Stop();
    SetServerStopping(false);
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
