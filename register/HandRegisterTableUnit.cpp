/*
 * Keeps hand operations as rows of one SQL table, lists them in pages, works out which tags are
 * out and deletes old rows, on SQLite or PostgreSQL. Once the table is set up, the reads and
 * writes pass through Run, which holds the store's lock for the whole operation and separates a
 * store that is gone from a statement that failed. Two orders live side by side: RowKey gives the
 * order of listing and paging, while the column that Order picks decides which operation on a tag
 * came last.
 */
#include "register/HandRegisterTableUnit.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include "common/TranslationUnit.h"

namespace {

// The column that orders the rows as they were stored; a table of the earlier version, which only a server
// upgrades, has the keys' order instead, as that version had.
constexpr char SequenceColumn[] = "StoreSequence";
constexpr char KeyColumn[] = "RowKey";

// Row r is a successful issue not followed (in the order of the column order) by a successful issue or erase of
// the same tag (reads leave a tag out).
std::string IsTagOutIssue(const std::string& order)
{
    const std::string issue = std::string("'") + IssueOperationName + "'";
    const std::string erase = std::string("'") + EraseOperationName + "'";
    // A later issue also ends an earlier one, so a tag that is out yields one row: with issue 5,
    // erase 8 and issue 9 of one tag, 5 is dropped because of 8 and only 9 remains. Failed
    // operations change nothing.
    return "r.Succeeded=1 and r.Operation=" + issue +
           " and not exists (select 1 from T_HandRegister l"
           " where l.HandNo=r.HandNo and l.Succeeded=1 and l.Operation in (" +
           issue + "," + erase +
           ")"
           " and l." +
           order + ">r." + order + ")";
}

// The limit clause's value: query.Limit, or no limit for 0.
int64_t RowLimit(const THandRegisterQuery& query)
{
    return query.Limit == 0 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(query.Limit);
}

// Binds the parameters of a query's where clause and limit: After, Since, HandNo, AnyHand, RowLimit.
void BindQuery(TRecordStatement& statement, const THandRegisterQuery& query)
{
    statement.Bind("After", query.After);
    statement.Bind("Since", query.Since);
    statement.Bind("HandNo", query.HandNo);
    // With AnyHand 1 the comparison with HandNo no longer matters, so one statement text serves a
    // single tag and every tag.
    statement.Bind("AnyHand", int64_t{query.HandNo.empty() ? 1 : 0});
    statement.Bind("RowLimit", RowLimit(query));
}

// Makes the inserts of every desk on the store follow each other, so that the numbers follow the commits.
constexpr char InsertLock[] = "select pg_advisory_xact_lock(720012)";

std::string DayText(std::chrono::year_month_day day)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return text;
}

}  // namespace

THandRegisterTable::THandRegisterTable(std::string connection, TRecordStore::TAccess access,
                                       std::chrono::milliseconds busyWait)
    : FStore(std::move(connection), CreateMissingTable, access)
    , FAccess(access)
    , FBusyWait(busyWait)
{
}

void THandRegisterTable::CreateMissingTable(TRecordSession& session)
{
    // Times are local "yyyy-mm-dd hh:nn:ss" texts, which sort as they compare; the key orders rows made in
    // the same second.
    session.Run("create table if not exists T_HandRegister(RowKey varchar(64) not null,"
                " RecordTime varchar(19) not null, DeskName varchar(255) not null,"
                " PeerAddress varchar(64) not null, Operation varchar(16) not null, HandNo varchar(16) not null,"
                " Succeeded integer not null, Reason varchar(32) not null, RequestID varchar(255) not null,"
                " constraint UQ_HandRegister_RowKey unique (RowKey))");
    // The create statement above leaves StoreSequence out, so a new table gets the column here
    // too. The indexes on it below would fail if they came first.
    AddMissingSequence(session);
    session.Run("create index if not exists IX_HandRegister_HandNo on T_HandRegister(HandNo, RowKey)");
    session.Run("create index if not exists IX_HandRegister_RecordTime on T_HandRegister(RecordTime)");
    session.Run("create index if not exists IX_HandRegister_Sequence on T_HandRegister(StoreSequence)");
    session.Run("create index if not exists IX_HandRegister_HandSequence on T_HandRegister(HandNo, StoreSequence)");
}

bool THandRegisterTable::HasSequence(TRecordSession& session)
{
    // PostgreSQL folds unquoted names to lower case, hence the spelling looked up in its
    // catalogue, and current_schema() keeps a table of the same name in another schema from
    // counting. In SQLite a missing table simply gives the count 0.
    const std::unique_ptr<TRecordStatement> count =
        session.Prepare(session.Dialect() == TRecordDialect::Postgres
                            ? "select count(*) from information_schema.columns where table_schema=current_schema()"
                              " and table_name='t_handregister' and column_name='storesequence'"
                            : "select count(*) from pragma_table_info('T_HandRegister') where name='StoreSequence'",
                        TStatementUse::Once);
    count->Query({TRecordColumn::Integer});
    return count->Next() && count->Integer(0) != 0;
}

void THandRegisterTable::AddMissingSequence(TRecordSession& session)
{
    const bool postgres = session.Dialect() == TRecordDialect::Postgres;
    const bool present = HasSequence(session);
    if (!present) {
        session.Run("alter table T_HandRegister add column StoreSequence bigint");
        // The rows of an earlier version keep the order of their keys, as they had.
        session.Run("update T_HandRegister set StoreSequence=o.Place from (select RowKey, row_number() over"
                    " (order by RowKey) as Place from T_HandRegister) o where T_HandRegister.RowKey=o.RowKey");
    }
    // Every insert, also one of an earlier version at another desk, takes the next number from the store.
    if (postgres && !present) {
        session.Run("create sequence if not exists SQ_HandRegister");
        // The false makes the next number drawn exactly the one set here: three numbered rows give
        // 4, an empty table gives 1. Gaps that arise later do no harm, since the numbers are only
        // compared.
        session.Run("select setval('SQ_HandRegister', (select coalesce(max(StoreSequence), 0) + 1"
                    " from T_HandRegister), false)");
        session.Run("alter table T_HandRegister alter column StoreSequence set default nextval('SQ_HandRegister')");
    } else if (!postgres) {
        // SQLite has no sequences, so the trigger numbers a row right after its insert, one above
        // the highest present: 1, 2 and 5 give 6.
        session.Run("create trigger if not exists TR_HandRegister_Sequence after insert on T_HandRegister"
                    " when new.StoreSequence is null begin update T_HandRegister set StoreSequence="
                    "(select coalesce(max(StoreSequence), 0) + 1 from T_HandRegister) where rowid=new.rowid; end");
    }
}

bool THandRegisterTable::Open()
{
    return FStore.Open();
}

std::string THandRegisterTable::OpenError() const
{
    return FStore.OpenError();
}

template <typename Operation>
void THandRegisterTable::Run(Operation&& operation)
{
    // Held until operation returns, calls to a visitor included: a slow visitor keeps other
    // threads out, and they give up with TUnreachable after FBusyWait.
    const std::unique_lock<TRecursiveTimedMutex> guard(FStore.Lock(), FBusyWait);
    if (!guard.owns_lock())
        throw TUnreachable(Tr("the record store is still busy with a statement that has not ended"));
    if (!FStore.Open())
        throw TUnreachable(FStore.OpenError());
    try {
        FStore.Bounded([&] { operation(FStore.Session()); });
    } catch (const std::exception& error) {
        const std::string message = FStore.WithoutSecrets(error);
        // Tells a lost connection, where further rows would fail too, from a statement refused on
        // a live one, which may concern a single row. An exception thrown by a visitor also
        // arrives here, so its own type is lost and only its message goes on.
        if (FStore.CloseIfLost()) {
            FOrder.clear();
            throw TUnreachable(message);
        }
        throw std::runtime_error(message);
    }
}

// FOrder needs no lock of its own: it is set here, inside Run, and cleared by Run while the
// store's lock is still held.
const std::string& THandRegisterTable::Order(TRecordSession& session)
{
    // Opened for writing, the schema gave the table its sequence; a reader leaves the table as it finds it.
    if (FOrder.empty())
        FOrder = FAccess == TRecordStore::TAccess::ReadWrite || HasSequence(session) ? SequenceColumn : KeyColumn;
    return FOrder;
}

// Called without the lock that Run takes, since waiting for that lock would mean waiting for the
// very statement that is to be cut.
void THandRegisterTable::CutStatementsAt(std::chrono::steady_clock::time_point at)
{
    FStore.CutStatementsAt(at);
}

// A batch may be sent again after a failure, because a key already present is skipped instead of
// failing the transaction.
void THandRegisterTable::Insert(const std::vector<THandRegisterEntry>& entries)
{
    Run([&](TRecordSession& session) {
        TRecordTransaction transaction(session);
        if (FStore.IsPostgres())
            session.Run(InsertLock);
        // Prepared once for the batch: a row costs its execution alone.
        const std::unique_ptr<TRecordStatement> insert =
            session.Prepare("insert into T_HandRegister(RowKey, RecordTime, DeskName, PeerAddress, Operation,"
                            " HandNo, Succeeded, Reason, RequestID) values(:RowKey, :RecordTime, :DeskName,"
                            " :PeerAddress, :Operation, :HandNo, :Succeeded, :Reason, :RequestID)"
                            " on conflict do nothing",
                            TStatementUse::Repeated);
        for (const THandRegisterEntry& entry : entries) {
            const THandRegisterRow& row = entry.Row;
            // Entries are bound as they come: the time, the desk name and the cut of a long
            // RequestID must already be in place.
            insert->Bind("RowKey", entry.Key);
            insert->Bind("RecordTime", row.Time);
            insert->Bind("DeskName", row.Desk);
            insert->Bind("PeerAddress", row.Peer);
            insert->Bind("Operation", row.Operation);
            insert->Bind("HandNo", row.HandNo);
            insert->Bind("Succeeded", int64_t{row.Ok ? 1 : 0});
            insert->Bind("Reason", row.Reason);
            insert->Bind("RequestID", row.RequestId);
            insert->Execute();
        }
        // Reached only when every row was executed; an exception before it skips the commit for
        // the whole batch. On PostgreSQL the end of the transaction also frees the advisory lock,
        // so another desk draws its numbers only after these rows are visible.
        transaction.Commit();
    });
}

// The strict comparison with After, together with the order by RowKey, lets a page continue where
// the last one ended: of the keys a, b and c, Limit 2 gives a and b, then After b gives c.
void THandRegisterTable::VisitRows(const THandRegisterQuery& query, const THandRowVisitor& visit)
{
    Run([&](TRecordSession& session) {
        const std::unique_ptr<TRecordStatement> found =
            session.Prepare("select RowKey, RecordTime, DeskName, PeerAddress, Operation, HandNo, Succeeded,"
                            " Reason, RequestID from T_HandRegister where RowKey>:After and RecordTime>=:Since"
                            " and (HandNo=:HandNo or :AnyHand=1) order by RowKey limit :RowLimit",
                            TStatementUse::Once);
        BindQuery(*found, query);
        using enum TRecordColumn;
        found->Query({Text, Text, Text, Text, Text, Text, Integer, Text, Text});
        // One object serves all visits and has every field assigned anew for each row, so a
        // visitor must copy what it wants to keep beyond its call.
        THandRegisterRow row;
        while (found->Next()) {
            row.Time = found->Text(1);
            row.Desk = found->Text(2);
            row.Peer = found->Text(3);
            row.Operation = found->Text(4);
            row.HandNo = found->Text(5);
            row.Ok = found->Integer(6) == 1;
            row.Reason = found->Text(7);
            row.RequestId = found->Text(8);
            visit(found->Text(0), row);
        }
    });
}

// After, Since and HandNo restrict only the issue row r, while the search for a later operation
// covers the whole table. A tag issued before Since is therefore not listed though it is out, and
// an erase counts whatever its time.
void THandRegisterTable::VisitTagsOut(const THandRegisterQuery& query, const TTagOutVisitor& visit)
{
    Run([&](TRecordSession& session) {
        const std::unique_ptr<TRecordStatement> found =
            session.Prepare(std::string("select r.RowKey, r.HandNo, r.RecordTime, r.DeskName, r.PeerAddress"
                                        " from T_HandRegister r where r.RowKey>:After and r.RecordTime>=:Since"
                                        " and (r.HandNo=:HandNo or :AnyHand=1) and ") +
                                IsTagOutIssue(Order(session)) + " order by r.RowKey limit :RowLimit",
                            TStatementUse::Once);
        BindQuery(*found, query);
        using enum TRecordColumn;
        found->Query({Text, Text, Text, Text, Text});
        while (found->Next())
            visit(found->Text(0), {found->Text(1), found->Text(2), found->Text(3), found->Text(4)});
    });
}

// Looks the keys up one at a time with a single prepared statement, so their number does not
// change the SQL text. A failure midway throws and returns no partial set.
std::set<std::string> THandRegisterTable::StoredKeys(const std::vector<std::string>& keys)
{
    std::set<std::string> stored;
    Run([&](TRecordSession& session) {
        const std::unique_ptr<TRecordStatement> lookup =
            session.Prepare("select count(*) from T_HandRegister where RowKey=:RowKey", TStatementUse::Repeated);
        for (const std::string& wanted : keys) {
            lookup->Bind("RowKey", wanted);
            lookup->Query({TRecordColumn::Integer});
            if (lookup->Next() && lookup->Integer(0) > 0)
                stored.insert(wanted);
        }
    });
    return stored;
}

std::string THandRegisterTable::NewestTime()
{
    std::string newest;
    Run([&](TRecordSession& session) {
        // The largest text is the latest time because of the fixed format. On an empty table max
        // gives null, which coalesce turns into the empty text.
        const std::unique_ptr<TRecordStatement> found =
            session.Prepare("select coalesce(max(RecordTime), '') from T_HandRegister", TStatementUse::Once);
        found->Query({TRecordColumn::Text});
        if (found->Next())
            newest = found->Text(0);
    });
    return newest;
}

// The cutoff is a bare date and the comparison is strict: for 7 March 2024, "2024-03-06 23:59:59"
// goes and "2024-03-07 00:00:00" stays, as the longer text sorts after "2024-03-07". The exception
// relies on RowKey being not null, since one null in the list would make "not in" match no row.
long long THandRegisterTable::RemoveBefore(std::chrono::year_month_day firstKept)
{
    long long removed = 0;
    Run([&](TRecordSession& session) {
        removed = session.Run(std::string("delete from T_HandRegister where RecordTime<:Cutoff"
                                          " and RowKey not in (select r.RowKey from T_HandRegister r where ") +
                                  IsTagOutIssue(Order(session)) + ")",
                              {{"Cutoff", DayText(firstKept)}});
    });
    return removed;
}
