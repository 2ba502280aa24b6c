#include "host/InstallationCheckUnit.h"

#include <asio/ip/address.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "admin/HttpOptionUnit.h"
#include "admin/LogFileUnit.h"
#include "admin/ServerOptionUnit.h"
#include "admin/SysOptionUnit.h"
#include "common/PeerFilterUnit.h"
#include "common/TranslationUnit.h"
#include "common/VisibleMessageUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "hand/HandOptionUnit.h"
#include "register/HandRegisterJournalUnit.h"
#include "register/HandRegisterStoreUnit.h"
#include "hand/KX720HandUnit.h"
#include "hand/ReaderProbeUnit.h"
#include "host/ApplicationUnit.h"
#include "host/ProgramKindsUnit.h"
#include "host/DataDirectoryAccessUnit.h"
#include "host/PortHolderUnit.h"
#include "host/HttpProbeUnit.h"
#include "server/HttpServerUnit.h"
#include "server/RequestServerUnit.h"

namespace {

// Reports one finding a line. The line marks "ok", "FAIL" and "note" and their widths stay English in every
// language, so monitoring scripts find them; the text after a mark follows the locale. Every line leaves
// through PrintLine: a finding may quote a database server or a file.
class TReport {
public:
    explicit TReport(std::ostream& out)
        : FOut(out)
    {
    }

    void Ok(const std::string& text) { PrintLine(FOut, "ok    " + text); }
    // Advice and notices: worth knowing, but no problem, so the result stays as it is. Nothing for "".
    void Note(const std::string& text)
    {
        if (!text.empty())
            PrintLine(FOut, "note  " + text);
    }
    void Problem(const std::string& text)
    {
        PrintLine(FOut, "FAIL  " + text);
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
            PrintLine(FOut, Tr("all well"));
        else
            PrintLine(FOut,
                      Format(TrPlural("%1 problem found", "%1 problems found", static_cast<unsigned long>(FProblems)),
                             FProblems));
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

// The port held by this program's own service or window is no fault of the installation: a note that says
// which process it is. Empty when another program (or nobody this user can see) holds it.
std::string OwnServerNotice(int32_t port)
{
    const std::optional<TPortHolder> holder = ListeningProcess(static_cast<uint16_t>(port));
    if (!holder || holder->Program != OwnProgramName)
        return {};
    // TRANSLATORS: %1 is the port, %2 a process id, %3 a user name.
    return Format(Tr("hand port %1 is in use by kx720hand itself (process %2, user %3), the service or a window "
                     "that serves the PMS: see systemctl status kx720hand; stop it to check the port"),
                  port, holder->Pid, holder->User);
}

// Opens the record store as a start does; the local Client.db only when it exists, since a check creates
// nothing (a Client.db made by root, or by a user other than the service's, would lock the service out).
void CheckRecordStore(const TSysOption& sysOption, const std::string& dataDir, TReport& report)
{
    if (sysOption.DbConnection.empty()) {
        const std::string localFile = TRecordStore::LocalFileName(dataDir);
        if (!std::filesystem::exists(localFile)) {
            report.Ok(
                Format(Tr("the door-lock record store %1 does not exist yet: the first start creates it"), localFile));
            return;
        }
    }
    TDoorlockRecordManager store(TDoorlockRecordManager::ConnectionFor(sysOption.DbConnection, dataDir));
    report.Judge(RecordStoreProblem(store), Tr("the door-lock record store opens"));
}

// Binds the HTTP endpoint's address and port as the program would, and lets them go again.
std::string HttpPortProblem(const THttpOption& http)
{
    THttpServer server([](const THttpRequest&) { return THttpReply(); }, {});
    THttpListen listen;
    listen.Address = http.ListenAddress;
    listen.Port = http.Port;
    try {
        server.Start(listen);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    server.Stop();
    return {};
}

// What this program's running server says of itself over its HTTP endpoint.
struct TRunningServer {
    // "its reader is ready", or why not.
    std::string Text;
    bool ReaderReady = false;
    bool ReaderVirtual = false;
};

// When a port is taken: whether it is this program's running server that holds it, asked over its HTTP
// endpoint (healthz, then readyz), and what that server says of its reader; nothing when no such server answers.
std::optional<TRunningServer> RunningServer(const THttpOption& http)
{
    if (!http.Enabled)
        return std::nullopt;
    const std::optional<THttpProbeAnswer> health = ProbeHttp(http.ListenAddress, http.Port, "/healthz", http.Token);
    if (!health || health->Status != 200 || health->Body != "ok\n")
        return std::nullopt;
    const std::optional<THttpProbeAnswer> ready = ProbeHttp(http.ListenAddress, http.Port, "/readyz", http.Token);
    const nlohmann::json readiness = nlohmann::json::parse(ready ? ready->Body : "", nullptr, false);
    if (!readiness.is_object() || !readiness.contains("ready"))
        return std::nullopt;
    const bool isVirtual = readiness.value("virtual", false);
    if (readiness["ready"] == true)
        return TRunningServer{Tr("its reader is ready"), true, isVirtual};
    return TRunningServer{Format(Tr("its reader is not ready (%1)"), readiness.value("reason", std::string())), false,
                          isVirtual};
}

// The reader as the running server sees it, which is the one that counts: this user may see another one
// (sudo drops KX720_VIRTUAL_READER) or none (a socket only the service's account can reach).
std::string ReaderReadyInServerText(const TRunningServer& server)
{
    return server.ReaderVirtual ? Tr("KX720 reader: the running kx720hand reports its reader, the virtual reader, "
                                     "ready (its view; not looked at as this user)")
                                : Tr("KX720 reader: the running kx720hand reports its reader ready (its view; not "
                                     "looked at as this user)");
}

std::string ReaderProblem(const TReaderProbe& probe)
{
    if (probe.State != TReaderProbe::TState::Openable)
        return ReaderProbeText(probe);
    const int32_t code = TKX720Hand::LoginAndRelease();
    if (code == 0)
        return {};
    return Format(Tr("%1 (login code %2)"), ReaderProbeText(probe), code);
}

// Whether hosts other than this one can reach a server listening at listenAddress ("" = every IPv4 address).
bool ListensBeyondThisHost(const std::string& listenAddress)
{
    asio::error_code error;
    const asio::ip::address address = asio::ip::make_address(listenAddress, error);
    return error || !address.is_loopback();
}

std::string ExposureAdvice(const TServerOption& serverOption)
{
    if (!TPeerFilter::Parse(serverOption.AllowedPeers).AdmitsEveryAddress() ||
        !ListensBeyondThisHost(serverOption.ListenAddress))
        return {};
    return Tr("any host that reaches the hand port can issue and erase tags: list the PMS hosts in [Server] "
              "AllowedPeers, or set [Server] ListenAddress to a loopback address if the PMS runs on this machine");
}

// A flood of valid requests from many hosts fills every connection with work for the reader; only a PMS host
// listed gets a place and the reader first.
std::string PriorityAdvice(const TServerOption& serverOption)
{
    if (!serverOption.PriorityPeers.empty() || !TPeerFilter::Parse(serverOption.AllowedPeers).AdmitsEveryAddress() ||
        !ListensBeyondThisHost(serverOption.ListenAddress))
        return {};
    return Tr("a flood of requests from many hosts can keep the PMS from the reader: list the PMS hosts in [Server] "
              "PriorityPeers (or in AllowedPeers)");
}

// The token guards every request of other hosts and every operation: listening for other hosts without one
// serves none of them.
std::string HttpTokenAdvice(const THttpOption& http)
{
    if (!http.Enabled || !http.Token.empty() || !ListensBeyondThisHost(http.ListenAddress))
        return {};
    return Tr("[Http] Token is empty, so other hosts get 401 for every HTTP request and nobody can run an "
              "operation over HTTP: set a long random Token");
}

std::string InitialPasswordAdvice(const TSysOption& sysOption)
{
    if (!sysOption.InitialPasswordInForce())
        return {};
    return Tr("the administrator password is still the initial one: change it in the window (更改管理员密码)");
}

}  // namespace

int RunCheck(const std::string& dataDir, std::ostream& out)
{
    TReport report(out);
    PrintLine(out, "kx720hand " KX720_VERSION " --check, " + Format(Tr("data directory %1"), dataDir));
    if (!std::filesystem::is_directory(dataDir)) {
        report.Problem(Format(Tr("data directory %1 does not exist"), dataDir));
        return report.Finish();
    }
    const std::string iniFileName = OptionFileName(dataDir);
    TOption option(iniFileName);
    TSysOption sysOption(iniFileName);
    TServerOption serverOption;
    THttpOption httpOption;
    TReaderOption readerOption;
    const std::vector<std::string> optionWarnings =
        LoadOptions(option, sysOption, serverOption, httpOption, readerOption);
    report.Ok(
        Format(std::filesystem::exists(iniFileName) ? Tr("%1 read") : Tr("%1 missing: every option has its default"),
               iniFileName));
    for (const std::string& warning : optionWarnings)
        report.Problem(warning);
    report.Judge(DataDirectoryWriteProblem(dataDir), Format(Tr("data directory %1 is writable"), dataDir));
    for (const std::string& exposure : DataDirectoryExposure(dataDir, "--check"))
        report.Problem(exposure);
    for (const std::string& unwritable : UnwritableDataFiles(dataDir, sysOption.DbConnection.empty()))
        report.Problem(unwritable);
    if (const std::string problem = TLogFile(TLogFile::DayFileName(dataDir), sysOption).PlaceProblem();
        !problem.empty())
        report.Problem(problem);
    if (const std::string refused = THandRegisterJournal::PlaceProblem(THandRegisterStore::JournalFileFor(dataDir));
        !refused.empty())
        report.Problem(refused);
    if (const TDayLogFill fill = DayLogFill(dataDir, serverOption.LogMaxMegabytesPerDay); fill.Reached)
        report.Note(fill.Text);
    else
        report.Ok(fill.Text);
    CheckRecordStore(sysOption, dataDir, report);
    const int32_t handPort = sysOption.*ServedKind().Port;
    const std::string handPortProblem = PortProblem(handPort, serverOption);
    // A port held by this program's own running server is no fault: say what that server says of itself
    // (over its HTTP endpoint), or at least which process it is.
    const std::optional<TRunningServer> running = handPortProblem.empty() ? std::nullopt : RunningServer(httpOption);
    if (handPortProblem.empty())
        report.Ok(Format(Tr("hand port %1 can be bound"), handPort));
    else if (running)
        report.Note(Format(Tr("hand port %1 and HTTP port %2 are served by a running kx720hand (see systemctl status "
                              "kx720hand; stop it to check the ports): %3"),
                           handPort, httpOption.Port, running->Text));
    else if (const std::string notice = OwnServerNotice(handPort); !notice.empty())
        report.Note(notice);
    else
        report.Problem(handPortProblem);
    if (!running && httpOption.Enabled)
        report.Judge(HttpPortProblem(httpOption),
                     Format(Tr("HTTP port %1 on %2 can be bound"), httpOption.Port, httpOption.ListenAddress));
    report.Note(VirtualReaderNotice(readerOption.Device));
    if (running && running->ReaderReady) {
        report.Ok(ReaderReadyInServerText(*running));
    } else {
        const TReaderProbe probe = ProbeReader(readerOption.Device);
        report.Judge(ReaderProblem(probe), Format(Tr("KX720 reader %1 found, opens and answers"), probe.Device));
    }
    report.Note(ExposureAdvice(serverOption));
    report.Note(PriorityAdvice(serverOption));
    report.Note(HttpTokenAdvice(httpOption));
    report.Note(InitialPasswordAdvice(sysOption));
    return report.Finish();
}
