// The record store's sessions through SOCI: the sqlite3 backend linked in, others loaded by name at run time.
#include "interface/RecordStoreUnit.h"

#include <dlfcn.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace {

// Has to run before a session opens: SOCI finds a backend by the scheme's name and would otherwise
// look for "sqlite3" as a shared library at run time.
void RegisterBuiltInBackend()
{
    // The table of backends is shared by the whole process, so stores opened from several threads
    // must not register at the same time.
    static std::once_flag registered;
    std::call_once(registered, [] { soci::register_factory_sqlite3(); });
}

// PQsocket of libpq, which the PostgreSQL backend loaded at run time brought in; the program links no libpq.
int (*PqSocket())(const PGconn*)
{
    // Looked up once and kept, even when the result is null. The first call must therefore come
    // after the PostgreSQL backend is loaded, which ServerSocket ensures by testing the dialect
    // first.
    static const auto socketOf = [] {
        // RTLD_NOLOAD yields a handle only when the library is already in the process. The handle
        // is never closed, which keeps the function's address valid.
        void* const libpq = ::dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
        return libpq ? reinterpret_cast<int (*)(const PGconn*)>(::dlsym(libpq, "PQsocket")) : nullptr;
    }();
    return socketOf;
}

// Runs call, throwing what SOCI throws as a TRecordStoreError with SOCI's message.
template <typename Call>
auto Translated(Call&& call) -> decltype(call())
{
    // The SQLite error derives from soci_error, so it must be caught first, or Busy would be lost
    // and RetryWhileBusy would never try again. Exceptions of other types pass through unchanged.
    try {
        return call();
    } catch (const soci::sqlite3_soci_error& error) {
        throw TRecordStoreError(error.result() == SQLITE_BUSY ? TRecordStoreError::TKind::Busy
                                                              : TRecordStoreError::TKind::Failed,
                                error.what());
    } catch (const soci::soci_error& error) {
        throw TRecordStoreError(TRecordStoreError::TKind::Failed, error.what());
    }
}

// Where SOCI reads a parameter's value from, or writes a column's value to: storage of the value's kind.
struct TSlot {
    std::string Text;
    long long Integer = 0;
    double Real = 0;
    soci::indicator Indicator = soci::i_ok;
};

// The kind of storage a value is bound from; a null binds as a text with the null indicator.
TRecordColumn StorageKind(const TRecordValue& value)
{
    if (std::holds_alternative<int64_t>(value))
        return TRecordColumn::Integer;
    if (std::holds_alternative<double>(value))
        return TRecordColumn::Real;
    // Text and null both end here. A parameter bound as 5 and later as null thus changes from
    // Integer to Text, and Ready prepares the statement again.
    return TRecordColumn::Text;
}

void Store(const TRecordValue& value, TSlot& slot)
{
    // For a null only the indicator changes; what the slot held before stays but is not sent.
    slot.Indicator = std::holds_alternative<std::monostate>(value) ? soci::i_null : soci::i_ok;
    if (const auto* text = std::get_if<std::string>(&value))
        slot.Text = *text;
    else if (const auto* integer = std::get_if<int64_t>(&value))
        slot.Integer = *integer;
    else if (const auto* real = std::get_if<double>(&value))
        slot.Real = *real;
}

// SOCI binds by reference and by type, both fixed when the statement is prepared: the statement is prepared
// at its first run, and again when a value of another kind or another set of columns comes.
class TSociStatement final : public TRecordStatement {
public:
    TSociStatement(soci::session& session, std::string sql, TStatementUse use)
        : FSession(session)
        , FSql(std::move(sql))
        , FType(use == TStatementUse::Once ? soci::details::st_one_time_query : soci::details::st_repeatable_query)
    {
    }

    // Only records the value; SOCI sees it at the next Execute or Query. A name bound again keeps
    // its position, which matters because Ready compares kinds by position.
    void Bind(const std::string& name, TRecordValue value) override
    {
        const auto found = std::find_if(FParameters.begin(), FParameters.end(),
                                        [&](const TParameter& parameter) { return parameter.Name == name; });
        if (found != FParameters.end())
            found->Value = std::move(value);
        else
            FParameters.push_back({name, std::move(value), {}});
    }

    int64_t Execute() override
    {
        return Translated([this] {
            // No columns are asked for, so after an Execute no field can be read, and a Query that
            // follows with columns prepares anew.
            Ready({});
            FStatement->execute(true);
            return static_cast<int64_t>(FStatement->get_affected_rows());
        });
    }

    void Query(const std::vector<TRecordColumn>& columns) override
    {
        Translated([&] {
            Ready(columns);
            // With false no row is fetched yet, so the first Next delivers the first row instead
            // of skipping it.
            FStatement->execute(false);
        });
    }

    bool Next() override
    {
        // Each fetch overwrites the same field slots, so a row's values must be taken before the
        // next call. Needs a Query first.
        return Translated([this] { return FStatement->fetch(); });
    }

    // Goes through Field, not Value, because Value throws on the very null asked about.
    bool IsNull(size_t column) const override { return Field(column).Indicator == soci::i_null; }
    std::string Text(size_t column) const override { return Value(column, TRecordColumn::Text).Text; }
    int64_t Integer(size_t column) const override { return Value(column, TRecordColumn::Integer).Integer; }
    double Real(size_t column) const override { return Value(column, TRecordColumn::Real).Real; }

private:
    struct TParameter {
        std::string Name;
        TRecordValue Value;
        TSlot Slot;
    };

    void Ready(const std::vector<TRecordColumn>& columns)
    {
        std::vector<TRecordColumn> kinds;
        for (const TParameter& parameter : FParameters)
            kinds.push_back(StorageKind(parameter.Value));
        // Kinds {Text, Integer} followed by the same kinds and columns reuse the statement and
        // only refresh the slots. A missing statement means a first run, or one whose last
        // preparation failed.
        if (!FStatement || kinds != FBoundKinds || columns != FColumns)
            Prepare(kinds, columns);
        // Comes after Prepare, which binds the slots' addresses; SOCI reads their contents when
        // the statement executes.
        for (TParameter& parameter : FParameters)
            Store(parameter.Value, parameter.Slot);
    }

    void Prepare(const std::vector<TRecordColumn>& kinds, const std::vector<TRecordColumn>& columns)
    {
        // The old statement goes first, since it points at the field slots replaced below. If a
        // later step throws, FStatement stays null and the next Ready prepares again.
        FStatement.reset();
        FBoundKinds.clear();
        FColumns = columns;
        FFields.assign(columns.size(), {});
        auto statement = std::make_unique<soci::statement>(FSession);
        // Parameters are bound by name, so the order of the Bind calls need not match the
        // statement's text.
        for (size_t i = 0; i < FParameters.size(); ++i) {
            TSlot& slot = FParameters[i].Slot;
            const std::string& name = FParameters[i].Name;
            if (kinds[i] == TRecordColumn::Integer)
                statement->exchange(soci::use(slot.Integer, slot.Indicator, name));
            else if (kinds[i] == TRecordColumn::Real)
                statement->exchange(soci::use(slot.Real, slot.Indicator, name));
            else
                statement->exchange(soci::use(slot.Text, slot.Indicator, name));
        }
        // Fields are matched by position: columns[0] receives the first column of the result.
        for (size_t i = 0; i < columns.size(); ++i) {
            TSlot& field = FFields[i];
            if (columns[i] == TRecordColumn::Integer)
                statement->exchange(soci::into(field.Integer, field.Indicator));
            else if (columns[i] == TRecordColumn::Real)
                statement->exchange(soci::into(field.Real, field.Indicator));
            else
                statement->exchange(soci::into(field.Text, field.Indicator));
        }
        // All exchanges must be registered before this point, as define_and_bind hands them to the
        // backend.
        statement->alloc();
        statement->prepare(FSql, FType);
        statement->define_and_bind();
        FStatement = std::move(statement);
        FBoundKinds = kinds;
    }

    const TSlot& Field(size_t column) const
    {
        if (column >= FFields.size())
            throw std::out_of_range("the query reads no column " + std::to_string(column));
        return FFields[column];
    }

    const TSlot& Value(size_t column, TRecordColumn kind) const
    {
        // Field checks the range first, which also covers FColumns, as Prepare gives both the same
        // size. Reading a Text column through Integer then throws instead of returning the slot's
        // unused 0.
        const TSlot& field = Field(column);
        if (FColumns[column] != kind)
            throw std::logic_error("column " + std::to_string(column) + " is read as another kind");
        if (field.Indicator == soci::i_null)
            throw TRecordStoreError(TRecordStoreError::TKind::Failed,
                                    "column " + std::to_string(column) + " of the row is null");
        return field;
    }

    soci::session& FSession;
    const std::string FSql;
    const soci::details::statement_type FType;
    // Deques: SOCI holds the slots' addresses, which a parameter bound later must not move.
    std::deque<TParameter> FParameters;
    std::vector<TRecordColumn> FBoundKinds;
    std::vector<TRecordColumn> FColumns;
    std::deque<TSlot> FFields;
    // Declared last so that it is destroyed first, while the slots it points to still exist.
    std::unique_ptr<soci::statement> FStatement;
};

// Owns the SOCI session that its statements refer to, so it must outlive them. Begin, Commit and
// Rollback go through Translated so that a busy database reaches the caller as Busy.
class TSociSession final : public TRecordSession {
public:
    explicit TSociSession(const std::string& connection)
    {
        Translated([&] { FSession.open(connection); });
        const std::string backend = FSession.get_backend_name();
        FDialect = backend == "sqlite3"      ? TRecordDialect::Sqlite
                   : backend == "postgresql" ? TRecordDialect::Postgres
                                             : TRecordDialect::Other;
    }

    std::unique_ptr<TRecordStatement> Prepare(const std::string& sql, TStatementUse use) override
    {
        // Sends nothing to the engine; an error in the SQL shows at the first Execute or Query.
        return std::make_unique<TSociStatement>(FSession, sql, use);
    }
    void Begin() override
    {
        Translated([this] { FSession.begin(); });
    }
    void Commit() override
    {
        Translated([this] { FSession.commit(); });
    }
    void Rollback() override
    {
        Translated([this] { FSession.rollback(); });
    }
    TRecordDialect Dialect() const override { return FDialect; }
    bool IsConnected() override { return FSession.is_connected(); }
    int ServerSocket() override
    {
        // Close removes the backend but leaves FDialect as it was, so both are tested. On -1,
        // Bounded runs its use without the watchdog.
        if (!FSession.get_backend() || FDialect != TRecordDialect::Postgres || !PqSocket())
            return -1;
        // The cast holds only because the dialect was checked above.
        return PqSocket()(static_cast<soci::postgresql_session_backend*>(FSession.get_backend())->conn_);
    }
    void Close() override { FSession.close(); }

private:
    soci::session FSession;
    TRecordDialect FDialect = TRecordDialect::Other;
};

}  // namespace

std::unique_ptr<TRecordSession> ConnectRecordSession(const std::string& connection, bool readOnly)
{
    RegisterBuiltInBackend();
    return std::make_unique<TSociSession>(readOnly && connection.starts_with(SqliteScheme) ? connection + " readonly=1"
                                                                                           : connection);
}
