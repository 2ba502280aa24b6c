#include "interface/RecordStoreUnit.h"

#include <dlfcn.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "admin/LogFileUnit.h"
#include "common/PasswordMaskUnit.h"
#include "common/TranslationUnit.h"

namespace {

void RegisterBuiltInBackend()
{
    static std::once_flag registered;
    std::call_once(registered, [] { soci::register_factory_sqlite3(); });
}

// Several programs opening a new SQLite database at once all want to change it; SQLite refuses some of
// them at once, without waiting, so that no two wait for each other. They try again for up to 3 s.
template <typename Preparation>
void RetryWhileBusy(Preparation&& prepare)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        try {
            prepare();
            return;
        } catch (const soci::sqlite3_soci_error& error) {
            if (error.result() != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

constexpr char PostgresScheme[] = "postgresql://";

// What one statement may take on a PostgreSQL server before the server ends it, in milliseconds.
constexpr int StatementTimeoutMs = 30000;

// StatementDeadline(), in milliseconds: the server's time-out and 5 s for its answer to arrive.
std::atomic<long long> StatementDeadlineMs{StatementTimeoutMs + 5000};

// PQsocket of libpq, which the PostgreSQL backend loaded at run time brought in; the program links no libpq.
int (*PqSocket())(const PGconn*)
{
    static const auto socketOf = [] {
        void* const libpq = ::dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
        return libpq ? reinterpret_cast<int (*)(const PGconn*)>(::dlsym(libpq, "PQsocket")) : nullptr;
    }();
    return socketOf;
}

}  // namespace

TRecordStore::TRecordStore(std::string connection, TSchema schema, TAccess access)
    : FConnection(std::move(connection))
    , FSchema(std::move(schema))
    , FAccess(access)
    , FSession(std::make_unique<soci::session>())
{
    RegisterBuiltInBackend();
}

TRecordStore::~TRecordStore() = default;

std::string TRecordStore::ConnectionFor(const std::string& configured, const std::string& dataDir)
{
    if (!configured.empty())
        return configured;
    // Quoted so that a data directory with blanks works; a busy database is waited for up to 3 s.
    return "sqlite3://db=\"" + LocalFileName(dataDir) + "\" timeout=3";
}

std::string TRecordStore::LocalFileName(const std::string& dataDir)
{
    std::string path = dataDir;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + "Client.db";
}

std::string TRecordStore::WithTimeouts(const std::string& connection)
{
    if (!connection.starts_with(PostgresScheme))
        return connection;
    std::string bounded = connection;
    if (connection.find("connect_timeout") == std::string::npos)
        bounded += " connect_timeout=5";
    if (connection.find("keepalives") == std::string::npos)
        bounded += " keepalives=1 keepalives_idle=30 keepalives_interval=10 keepalives_count=3";
    return bounded;
}

std::chrono::milliseconds TRecordStore::StatementDeadline()
{
    return std::chrono::milliseconds(StatementDeadlineMs.load());
}

void TRecordStore::SetStatementDeadline(std::chrono::milliseconds deadline)
{
    StatementDeadlineMs = deadline.count();
}

bool TRecordStore::Open()
{
    std::lock_guard<TRecursiveTimedMutex> guard(FLock);
    if (FOpen)
        return true;
    if (FWatchdog.CutPassed()) {
        // A connect is no statement the watchdog can end: the stop would wait for it.
        FOpenError = Tr("the program is stopping: the record store is not opened again");
        return false;
    }
    try {
        const bool readOnly = FAccess == TAccess::ReadOnly;
        FSession->open(readOnly && FConnection.starts_with("sqlite3://") ? FConnection + " readonly=1"
                                                                         : WithTimeouts(FConnection));
        Bounded([this, readOnly] {
            if (IsPostgres() && FConnection.find("statement_timeout") == std::string::npos)
                *FSession << "set statement_timeout to " + std::to_string(StatementTimeoutMs);
            if (readOnly) {
                if (IsPostgres())
                    *FSession << "set default_transaction_read_only to on";
            } else if (FSession->get_backend_name() == "sqlite3") {
                RetryWhileBusy([this] {
                    // Every commit is flushed to disk once, through the write-ahead log.
                    *FSession << "pragma journal_mode=WAL";
                    *FSession << "pragma synchronous=FULL";
                    RunSchema();
                });
            } else {
                if (IsPostgres())
                    // The server's notices ("already exists, skipping") would go to standard error.
                    *FSession << "set client_min_messages to warning";
                RunSchema();
            }
        });
        FOpen = true;
        FOpenError.clear();
    } catch (const std::exception& error) {
        FSession->close();
        FOpenError = WithoutSecrets(error);
        AddLogEntry(FOpenError);
    }
    return FOpen;
}

std::string TRecordStore::OpenError() const
{
    std::lock_guard<TRecursiveTimedMutex> guard(FLock);
    return FOpenError;
}

bool TRecordStore::IsPostgres() const
{
    return FSession->get_backend_name() == "postgresql";
}

int TRecordStore::PostgresSocket()
{
    if (!FSession->get_backend() || !IsPostgres() || !PqSocket())
        return -1;
    return PqSocket()(static_cast<soci::postgresql_session_backend*>(FSession->get_backend())->conn_);
}

void TRecordStore::Bounded(const std::function<void()>& use)
{
    std::lock_guard<TRecursiveTimedMutex> guard(FLock);
    const int socket = PostgresSocket();
    if (socket < 0) {
        use();
        return;
    }
    FWatchdog.Arm(socket, std::chrono::steady_clock::now() + StatementDeadline());
    try {
        use();
    } catch (const std::exception&) {
        if (!FWatchdog.Disarm())
            throw;
        // What the server may still say comes on no connection of ours.
        FSession->close();
        FOpen = false;
        throw std::runtime_error(Format(Tr("the database server did not answer in time (a statement waits at most "
                                           "%1 ms): the connection is closed and made again at the next use"),
                                        StatementDeadline().count()));
    }
    if (FWatchdog.Disarm()) {
        // Shut down just as the statement ended: the next use connects again.
        FSession->close();
        FOpen = false;
    }
}

void TRecordStore::CutStatementsAt(std::chrono::steady_clock::time_point at)
{
    FWatchdog.CutAt(at);
}

void TRecordStore::RunSchema()
{
    soci::transaction creation(*FSession);
    if (IsPostgres())
        // Two programs creating the same table at once collide in the server's catalogue; this lock
        // makes the second wait and then find the tables there.
        *FSession << "select pg_advisory_xact_lock(720011)";
    FSchema(*FSession);
    creation.commit();
}

std::string TRecordStore::WithoutSecrets(const std::exception& error) const
{
    return WithoutPasswords(error.what(), FConnection);
}

bool TRecordStore::CloseIfLost()
{
    if (FSession->is_connected())
        return false;
    FSession->close();
    FOpen = false;
    return true;
}
