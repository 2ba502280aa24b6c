#include "host/InstallationCheckUnit.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "admin/LogFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "hand/HandOptionUnit.h"
#include "hand/KX720HandUnit.h"
#include "hand/ReaderProbeUnit.h"
#include "host/ApplicationUnit.h"
#include "host/DataDirectoryAccessUnit.h"
#include "host/RequestServerUnit.h"

namespace {

class TReport {
public:
    explicit TReport(std::ostream& out)
        : FOut(out)
    {
    }

    void Ok(const std::string& text) { FOut << "ok    " << text << '\n'; }
    void Problem(const std::string& text)
    {
        FOut << "FAIL  " << text << '\n';
        ++FProblems;
    }
    // Ok(okText) when problem is empty, else Problem(problem).
    void Judge(const std::string& problem, const std::string& okText)
    {
        if (problem.empty())
            Ok(okText);
        else
            Problem(problem);
    }
    int Finish()
    {
        if (FProblems == 0)
            FOut << "all well\n";
        else
            FOut << FProblems << (FProblems == 1 ? " problem" : " problems") << " found\n";
        return FProblems == 0 ? 0 : 1;
    }

private:
    std::ostream& FOut;
    int FProblems = 0;
};

// Binds the port exactly as the server would, and lets it go again.
std::string PortProblem(int32_t port, const TServerOption& edge)
{
    TRequestServer server([](TPeerConnection&, const std::string&) { return false; }, [](const std::string&) {});
    try {
        server.Activate(port, edge);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    server.Deactivate();
    return {};
}

std::string ReaderProblem(const TReaderProbe& probe)
{
    if (probe.State != TReaderProbe::TState::Openable)
        return ReaderProbeText(probe);
    const int32_t code = TKX720Hand::LoginAndRelease();
    if (code == 0)
        return {};
    return ReaderProbeText(probe) + " (login code " + std::to_string(code) + ")";
}

}  // namespace

int RunCheck(const std::string& dataDir, std::ostream& out)
{
    TReport report(out);
    out << "kx720hand " << KX720_VERSION << " --check, data directory " << dataDir << '\n';
    if (!std::filesystem::is_directory(dataDir)) {
        report.Problem("data directory " + dataDir + " does not exist");
        return report.Finish();
    }
    const std::string iniFileName = OptionFileName(dataDir);
    TOption option(iniFileName);
    TSysOption sysOption(iniFileName);
    TServerOption serverOption;
    const std::vector<std::string> optionWarnings = LoadOptions(option, sysOption, serverOption);
    report.Ok(iniFileName +
              (std::filesystem::exists(iniFileName) ? " read" : " missing: every option has its default"));
    for (const std::string& warning : optionWarnings)
        report.Problem(warning);
    report.Judge(DataDirectoryWriteProblem(dataDir), "data directory " + dataDir + " is writable");
    for (const std::string& exposure : DataDirectoryExposure(dataDir))
        report.Problem(exposure);
    if (const std::string problem = TLogFile(TLogFile::DayFileName(dataDir), sysOption).PlaceProblem();
        !problem.empty())
        report.Problem(problem);
    TDoorlockRecordManager store(TDoorlockRecordManager::ConnectionFor(sysOption.DbConnection, dataDir));
    report.Judge(RecordStoreProblem(store), "the door-lock record store opens");
    report.Judge(PortProblem(sysOption.HandPortNo, serverOption),
                 "hand port " + std::to_string(sysOption.HandPortNo) + " can be bound");
    const TReaderProbe probe = ProbeReader();
    report.Judge(ReaderProblem(probe), "KX720 reader " + probe.Device + " found, opens and answers");
    return report.Finish();
}
