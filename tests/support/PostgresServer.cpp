/*
 * Runs PostgreSQL's own programs as child processes on a cluster inside FDir. The constructor
 * gives the directory to the right user, runs initdb to its end and then calls Start, which
 * returns once a session can be opened. Stop and Start may then alternate on the same data and
 * port. FServer is set only between a Start and the next Stop, which is how the destructor knows
 * whether there is a server to stop.
 */
#include "tests/support/PostgresServer.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <soci/soci.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/FileText.h"
#include "tests/support/WireClient.h"

namespace testsupport {

namespace {

// The unprivileged user the server runs as when the tests run as root.
constexpr const char* ServerUser = "nobody";

}  // namespace

std::string TPostgresServer::FindBinDir()
{
    // Debian keeps the server programs out of PATH, one directory per major version; the newest wins.
    std::string found;
    // With an error_code, a missing directory gives an empty loop instead of an exception, so the
    // result is "".
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
        const std::string bin = (entry.path() / "bin").string();
        if (std::filesystem::exists(bin + "/postgres") && std::filesystem::exists(bin + "/initdb") && bin > found)
            found = bin;
    }
    return found;
}

TPostgresServer::TPostgresServer(const std::string& binDir, bool durable)
    : FBinDir(binDir)
    , FDurable(durable)
    , FPort(FreePort())
{
    // This must come before initdb, which already runs as the other user and creates the data
    // directory inside FDir.
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam(ServerUser);
        if (!user || ::chown(FDir.Path().c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error(std::string("cannot hand the server's directory to the user ") + ServerUser);
    }
    // The authentication setting lets Connection name the user postgres without a password.
    // --no-sync skips flushing the new cluster to disk, whatever FDurable says.
    const auto initdb = Spawn("initdb",
                              {"-D", FDir.File("data"), "-U", "postgres", "--auth=trust", "-E", "UTF8", "--locale=C",
                               "--no-sync", "--no-instructions"},
                              "initdb.log");
    if (initdb->WaitForExit() != 0)
        throw std::runtime_error("initdb failed: " + ReadFile(FDir.File("initdb.log")));
    Start();
}

TPostgresServer::~TPostgresServer()
{
    if (FServer)
        Stop();
}

// setpriv sets the death signal and the user, then replaces itself with the program. The child's
// process is therefore the server itself, and the SIGINT from Stop reaches it directly.
std::unique_ptr<TChildProcess> TPostgresServer::Spawn(const std::string& program,
                                                      const std::vector<std::string>& arguments,
                                                      const std::string& logName) const
{
    std::vector<std::string> command{"--pdeathsig=INT"};
    if (::geteuid() == 0)
        command.insert(command.end(), {std::string("--reuid=") + ServerUser, "--regid=nogroup", "--clear-groups"});
    // Ends setpriv's own options, so that those after the program's path go to the program.
    command.push_back("--");
    command.push_back(FBinDir + "/" + program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return std::make_unique<TChildProcess>("/usr/bin/setpriv", command, std::vector<std::string>{}, FDir.File(logName));
}

void TPostgresServer::Start()
{
    FServer = Spawn("postgres",
                    {"-D", FDir.File("data"), "-p", std::to_string(FPort), "-k", FDir.Dir(), "-c",
                     "listen_addresses=127.0.0.1", "-c", FDurable ? "fsync=on" : "fsync=off"},
                    "server.log");
    // A running process does not yet accept sessions, so a probe is tried every 50 ms. A failed
    // probe counts as an error only after ProcessGuard has passed, and then the server's log goes
    // into the message.
    const auto deadline = std::chrono::steady_clock::now() + ProcessGuard;
    for (;;) {
        try {
            soci::session probe(Connection("postgres"));
            return;
        } catch (const std::exception& error) {
            if (std::chrono::steady_clock::now() >= deadline)
                throw std::runtime_error(std::string("PostgreSQL did not start: ") + error.what() + "\n" +
                                         ReadFile(FDir.File("server.log")));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Needs a running server, since FServer is used unchecked. Waiting for the exit frees the data
// directory and the port for a following Start.
void TPostgresServer::Stop()
{
    FServer->Signal(SIGINT);
    FServer->WaitForExit();
    FServer.reset();
}

std::string TPostgresServer::NewDatabase()
{
    // The counter belongs to this object and only grows, so the names run store1, store2 and so
    // on, also across a Stop and Start.
    const std::string name = "store" + std::to_string(++FDatabases);
    soci::session admin(Connection("postgres"));
    admin << "create database " + name;
    return Connection(name);
}

std::string TPostgresServer::Connection(const std::string& database) const
{
    // The part before :// selects SOCI's PostgreSQL backend; the rest is a libpq connection
    // string.
    return "postgresql://host=127.0.0.1 port=" + std::to_string(FPort) + " user=postgres dbname=" + database;
}

}  // namespace testsupport
