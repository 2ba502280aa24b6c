// Checks that an answered door-lock issue is never lost: a child process issues cards with the record
// store on and reports each answer on a pipe; the parent kills it with SIGKILL at a random moment and
// then looks for every answered issue in the database. Exit code 0 when none is missing.
//
// Usage: kx720-doorlock-kill-check [rounds]   (the database goes under KX720_BENCH_DIR or ".")

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "admin/LogFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "bench/doorlock/BenchSupport.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "interface/RecordStoreUnit.h"

namespace {

using namespace doorlockbench;

// Hands each response to the parent as soon as the PMS would have it.
class TPipePeer : public TPeerConnection {
public:
    explicit TPipePeer(int fd)
        : FFd(fd)
    {
    }
    void WriteBytes(std::string_view bytes) override
    {
        if (write(FFd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            _exit(3);
    }

private:
    int FFd;
};

[[noreturn]] void IssueUntilKilled(const std::string& dataDir, int responseFd, int firstRegisterId)
{
    TSysOption sysOption(dataDir + "Option.ini");
    sysOption.UseNativeDoorlockDb = true;
    sysOption.SaveDoorlockRecord = true;
    sysOption.WriteLog = false;
    SysOption = &sysOption;
    TLogFile logFile(dataDir + "check.LOG", sysOption);
    LogFile = &logFile;
    TDoorlockRecordManager store(TDoorlockRecordManager::ConnectionFor("", dataDir));
    store.Open();
    DoorlockRecordManager = &store;
    TInstantDoorlock device;
    Doorlock = &device;
    TPipePeer peer(responseFd);
    for (int registerId = firstRegisterId;; ++registerId)
        TDoorlockMessageHandler().HandleMessage(peer, IssueRequest(std::to_string(registerId)));
}

// Reads whole responses from the child until it has answered `wanted` issues or died.
int ReadAnswers(int responseFd, int wanted)
{
    int answered = 0;
    char byte;
    while (answered < wanted && read(responseFd, &byte, 1) == 1)
        answered += byte == '\0';
    return answered;
}

std::set<int> StoredRegisterIds(const std::string& dataDir)
{
    const std::unique_ptr<TRecordSession> session =
        ConnectRecordSession(TRecordStore::ConnectionFor("", dataDir), true);
    const std::unique_ptr<TRecordStatement> rows =
        session->Prepare("select RegisterId from T_IssueCardRecord", TStatementUse::Once);
    rows->Query({TRecordColumn::Text});
    std::set<int> ids;
    while (rows->Next())
        ids.insert(std::stoi(rows->Text(0)));
    return ids;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    TScratchDir dir;
    std::mt19937 random(std::random_device{}());
    int answeredTotal = 0, missing = 0;
    for (int round = 0; round < rounds; ++round) {
        int fds[2];
        if (pipe(fds) != 0)
            return 2;
        const int firstRegisterId = round * 1000000;
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            IssueUntilKilled(dir.Dir(), fds[1], firstRegisterId);
        }
        close(fds[1]);
        const int answered = ReadAnswers(fds[0], std::uniform_int_distribution<int>(20, 400)(random));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(fds[0]);
        const std::set<int> stored = StoredRegisterIds(dir.Dir());
        for (int id = firstRegisterId; id < firstRegisterId + answered; ++id)
            missing += stored.count(id) == 0;
        answeredTotal += answered;
        std::printf("round %d: killed after %d answered issues\n", round + 1, answered);
    }
    std::printf("%d answered issues in %d rounds, %d missing after kill -9\n", answeredTotal, rounds, missing);
    return missing == 0 ? 0 : 1;
}
