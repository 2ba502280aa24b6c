#pragma once
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/TimedMutexUnit.h"
#include "interface/SocketWatchdogUnit.h"

namespace soci {
class session;
}

// One connection to the record store that every kind keeps its tables in: Client.db through SQLite, or a
// database shared by several desks (PostgreSQL). Opening creates or upgrades the tables of the store's user
// in one transaction, so an older store keeps working and two programs starting at once do not collide.
// Not thread-safe by itself: its user holds Lock() around every use of Session().
class TRecordStore {
public:
    // Creates what is missing of one user's tables; runs inside the opening transaction, may throw.
    using TSchema = std::function<void(soci::session& session)>;

    // ReadOnly: for a reader beside the running program; the schema is not run and nothing is written.
    enum class TAccess { ReadWrite, ReadOnly };

    // connection: a SOCI connection text "backend://parameters"; the sqlite3 backend is built in, others
    // load by name at run time. Opens nothing.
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
    // The open session; use only while IsOpen().
    soci::session& Session() { return *FSession; }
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
    // The socket of the open PostgreSQL session; -1 on SQLite or when closed.
    int PostgresSocket();

    const std::string FConnection;
    const TSchema FSchema;
    const TAccess FAccess;
    std::unique_ptr<soci::session> FSession;
    bool FOpen = false;
    std::string FOpenError;
    mutable TRecursiveTimedMutex FLock;
    TSocketWatchdog FWatchdog;
};
