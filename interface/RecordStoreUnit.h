#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/TimedMutexUnit.h"
#include "interface/SocketWatchdogUnit.h"

// A value bound to a statement's parameter: null (std::monostate), UTF-8 text, a 64-bit integer or a real.
using TRecordValue = std::variant<std::monostate, std::string, int64_t, double>;
// Parameters by name, without the colon they have in the statement's text.
using TRecordParameters = std::vector<std::pair<std::string, TRecordValue>>;

// What a query's column is read as.
enum class TRecordColumn { Text, Integer, Real };

// The engine behind a session, for the few statements that differ; Other: an engine that only the statements
// common to all are sent to.
enum class TRecordDialect { Sqlite, Postgres, Other };

// How often a statement runs: once (sent with its values in one go), or many times (prepared first).
enum class TStatementUse { Once, Repeated };

// What a session's methods throw when the engine refuses a statement or the connection fails; the message is
// the engine's. Busy: another connection holds the database for the moment, and trying again may succeed.
class TRecordStoreError : public std::runtime_error {
public:
    enum class TKind { Failed, Busy };

    TRecordStoreError(TKind kind, const std::string& message);
    TKind Kind() const { return FKind; }

private:
    TKind FKind;
};

// One statement of a session. Its text names its parameters ":Name" (the same text for every engine); a query's
// rows are read column by column, numbered from 0. Use it only while its session is open.
class TRecordStatement {
public:
    virtual ~TRecordStatement() = default;

    // Gives the parameter :name the value for the runs that follow.
    virtual void Bind(const std::string& name, TRecordValue value) = 0;
    // Runs the statement to its end, discarding any rows; returns how many rows it inserted, updated or deleted.
    virtual int64_t Execute() = 0;
    // Runs the query, whose columns are read as columns says, in their order; its rows follow through Next.
    virtual void Query(const std::vector<TRecordColumn>& columns) = 0;
    // Moves to the query's next row; false when there is none.
    virtual bool Next() = 0;
    // Of the current row: whether the column is null, and its value as Query was told to read it (a null throws).
    virtual bool IsNull(size_t column) const = 0;
    virtual std::string Text(size_t column) const = 0;
    virtual int64_t Integer(size_t column) const = 0;
    virtual double Real(size_t column) const = 0;
};

// One connection to the engine of a record store; every method but Close may throw TRecordStoreError. Not
// thread-safe.
class TRecordSession {
public:
    virtual ~TRecordSession() = default;

    virtual std::unique_ptr<TRecordStatement> Prepare(const std::string& sql, TStatementUse use) = 0;
    // Runs sql once with the parameters; returns what Execute returns.
    int64_t Run(const std::string& sql, const TRecordParameters& parameters = {});
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual TRecordDialect Dialect() const = 0;
    // False once the connection to a database server is lost, or closed.
    virtual bool IsConnected() = 0;
    // The socket on which a statement waits for its server's answer, for TSocketWatchdog; -1 when there is none.
    virtual int ServerSocket() = 0;
    // Ends the connection; what the session is asked to run afterwards fails.
    virtual void Close() = 0;
};

// The scheme of a connection to an SQLite file.
inline constexpr char SqliteScheme[] = "sqlite3://";

// Connects to the database that connection names: "sqlite3://db=<file> timeout=<seconds>" (the file created when
// missing), "postgresql://<libpq parameters or URI>", or another backend://parameters the platform's database
// library knows. readOnly opens an SQLite file read-only. Throws TRecordStoreError.
std::unique_ptr<TRecordSession> ConnectRecordSession(const std::string& connection, bool readOnly);

// A transaction on a session that is rolled back unless committed.
class TRecordTransaction {
public:
    explicit TRecordTransaction(TRecordSession& session);
    ~TRecordTransaction();
    TRecordTransaction(const TRecordTransaction&) = delete;
    TRecordTransaction& operator=(const TRecordTransaction&) = delete;

    void Commit();

private:
    TRecordSession& FSession;
    bool FEnded = false;
};

// One connection to the record store that every kind keeps its tables in: Client.db through SQLite, or a
// database shared by several desks (PostgreSQL). Opening creates or upgrades the tables of the store's user
// in one transaction, so an older store keeps working and two programs starting at once do not collide.
// Not thread-safe by itself: its user holds Lock() around every use of Session().
class TRecordStore {
public:
    // Creates what is missing of one user's tables; runs inside the opening transaction, may throw.
    using TSchema = std::function<void(TRecordSession& session)>;

    // ReadOnly: for a reader beside the running program; the schema is not run and nothing is written.
    enum class TAccess { ReadWrite, ReadOnly };

    // connection: as ConnectRecordSession. Opens nothing.
    TRecordStore(std::string connection, TSchema schema, TAccess access = TAccess::ReadWrite);
    ~TRecordStore();
    TRecordStore(const TRecordStore&) = delete;
    TRecordStore& operator=(const TRecordStore&) = delete;

    // The SQLite file Client.db in dataDir when configured is empty, else configured.
    static std::string ConnectionFor(const std::string& configured, const std::string& dataDir);
    // The SQLite file of dataDir that ConnectionFor names when nothing is configured.
    static std::string LocalFileName(const std::string& dataDir);
    // A PostgreSQL connection with what keeps a database that stops answering from holding its user forever:
    // a connect time-out of 5 s unless connection gives one, and TCP keep-alives; other connections as they are.
    static std::string WithTimeouts(const std::string& connection);
    // How long one Bounded use of a PostgreSQL store may wait for the server: the statement time-out the
    // server is given (30 s) and 5 s for its answer to arrive. Process-wide; tests lower it.
    static std::chrono::milliseconds StatementDeadline();
    static void SetStatementDeadline(std::chrono::milliseconds deadline);

    // Opens the database and runs the schema; true when open. A failure is logged, without the password of
    // the connection text. Call with Lock() held or before other threads use the store.
    bool Open();
    bool IsOpen() const { return FOpen; }
    // The database's message of the last failed open, without passwords; empty once open.
    std::string OpenError() const;
    // True on a PostgreSQL store, where some statements differ.
    bool IsPostgres() const;
    // The session of the last Open; use only after an Open that succeeded (once closed, its statements fail).
    TRecordSession& Session() { return *FSession; }
    TRecursiveTimedMutex& Lock() const { return FLock; }

    // Runs use, which works with Session(), with its wait for a PostgreSQL server bounded: when use outlives
    // StatementDeadline(), or the moment CutStatementsAt gave, the connection's socket is shut down, so that
    // the statement under way fails. The session is then closed (the next Open connects again) and use's error
    // is replaced by a std::runtime_error saying that the server did not answer. Nothing is bounded on SQLite.
    // Takes Lock(); not nested.
    void Bounded(const std::function<void()>& use);
    // Every Bounded use, the one under way and those to come, ends by at (a stop that must not wait longer),
    // until a later call moves it; once at has come, Open connects no more.
    void CutStatementsAt(std::chrono::steady_clock::time_point at);
    // After a failed statement: when the connection is lost, closes the session so that the next Open
    // connects again, and returns true.
    bool CloseIfLost();
    // The error's text without the connection's passwords.
    std::string WithoutSecrets(const std::exception& error) const;

private:
    void RunSchema();
    void Close();

    const std::string FConnection;
    const TSchema FSchema;
    const TAccess FAccess;
    std::unique_ptr<TRecordSession> FSession;
    bool FOpen = false;
    std::string FOpenError;
    mutable TRecursiveTimedMutex FLock;
    TSocketWatchdog FWatchdog;
};
