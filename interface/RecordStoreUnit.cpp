#include "interface/RecordStoreUnit.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "admin/LogFileUnit.h"
#include "common/PasswordMaskUnit.h"
#include "common/TranslationUnit.h"

namespace {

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
        } catch (const TRecordStoreError& error) {
            if (error.Kind() != TRecordStoreError::TKind::Busy || std::chrono::steady_clock::now() >= deadline)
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

}  // namespace

TRecordStoreError::TRecordStoreError(TKind kind, const std::string& message)
    : std::runtime_error(message)
    , FKind(kind)
{
}

int64_t TRecordSession::Run(const std::string& sql, const TRecordParameters& parameters)
{
    const std::unique_ptr<TRecordStatement> statement = Prepare(sql, TStatementUse::Once);
    for (const auto& [name, value] : parameters)
        statement->Bind(name, value);
    return statement->Execute();
}

TRecordTransaction::TRecordTransaction(TRecordSession& session)
    : FSession(session)
{
    FSession.Begin();
}

TRecordTransaction::~TRecordTransaction()
{
    if (FEnded)
        return;
    try {
        FSession.Rollback();
    } catch (const std::exception&) {
        // The failure that left the transaction open is what its user reports.
    }
}

void TRecordTransaction::Commit()
{
    FSession.Commit();
    FEnded = true;
}

TRecordStore::TRecordStore(std::string connection, TSchema schema, TAccess access)
    : FConnection(std::move(connection))
    , FSchema(std::move(schema))
    , FAccess(access)
{
}

TRecordStore::~TRecordStore() = default;

std::string TRecordStore::ConnectionFor(const std::string& configured, const std::string& dataDir)
{
    if (!configured.empty())
        return configured;
    // Quoted so that a data directory with blanks works; a busy database is waited for up to 3 s.
    return std::string(SqliteScheme) + "db=\"" + LocalFileName(dataDir) + "\" timeout=3";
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
        FSession = ConnectRecordSession(WithTimeouts(FConnection), readOnly);
        Bounded([this, readOnly] {
            if (IsPostgres() && FConnection.find("statement_timeout") == std::string::npos)
                FSession->Run("set statement_timeout to " + std::to_string(StatementTimeoutMs));
            if (readOnly) {
                if (IsPostgres())
                    FSession->Run("set default_transaction_read_only to on");
            } else if (FSession->Dialect() == TRecordDialect::Sqlite) {
                RetryWhileBusy([this] {
                    // Every commit is flushed to disk once, through the write-ahead log.
                    FSession->Run("pragma journal_mode=WAL");
                    FSession->Run("pragma synchronous=FULL");
                    RunSchema();
                });
            } else {
                if (IsPostgres())
                    // The server's notices ("already exists, skipping") would go to standard error.
                    FSession->Run("set client_min_messages to warning");
                RunSchema();
            }
        });
        FOpen = true;
        FOpenError.clear();
    } catch (const std::exception& error) {
        Close();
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
    return FSession && FSession->Dialect() == TRecordDialect::Postgres;
}

void TRecordStore::Close()
{
    if (FSession)
        FSession->Close();
    FOpen = false;
}

void TRecordStore::Bounded(const std::function<void()>& use)
{
    std::lock_guard<TRecursiveTimedMutex> guard(FLock);
    const int socket = FSession ? FSession->ServerSocket() : -1;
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
        Close();
        throw std::runtime_error(Format(Tr("the database server did not answer in time (a statement waits at most "
                                           "%1 ms): the connection is closed and made again at the next use"),
                                        StatementDeadline().count()));
    }
    if (FWatchdog.Disarm())
        // Shut down just as the statement ended: the next use connects again.
        Close();
}

void TRecordStore::CutStatementsAt(std::chrono::steady_clock::time_point at)
{
    FWatchdog.CutAt(at);
}

void TRecordStore::RunSchema()
{
    TRecordTransaction creation(*FSession);
    if (IsPostgres())
        // Two programs creating the same table at once collide in the server's catalogue; this lock
        // makes the second wait and then find the tables there.
        FSession->Run("select pg_advisory_xact_lock(720011)");
    FSchema(*FSession);
    creation.Commit();
}

std::string TRecordStore::WithoutSecrets(const std::exception& error) const
{
    return WithoutPasswords(error.what(), FConnection);
}

bool TRecordStore::CloseIfLost()
{
    if (FSession && FSession->IsConnected())
        return false;
    Close();
    return true;
}
