#include "register/HandRegisterTableUnit.h"

#include <soci/soci.h>

#include <chrono>
#include <cstdio>
#include <limits>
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
    return "r.Succeeded=1 and r.Operation=" + issue +
           " and not exists (select 1 from T_HandRegister l"
           " where l.HandNo=r.HandNo and l.Succeeded=1 and l.Operation in (" +
           issue + "," + erase +
           ")"
           " and l." +
           order + ">r." + order + ")";
}

// The limit clause's value: query.Limit, or no limit for 0.
long long RowLimit(const THandRegisterQuery& query)
{
    return query.Limit == 0 ? std::numeric_limits<long long>::max() : static_cast<long long>(query.Limit);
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

void THandRegisterTable::CreateMissingTable(soci::session& session)
{
    // Times are local "yyyy-mm-dd hh:nn:ss" texts, which sort as they compare; the key orders rows made in
    // the same second.
    session << "create table if not exists T_HandRegister(RowKey varchar(64) not null,"
               " RecordTime varchar(19) not null, DeskName varchar(255) not null,"
               " PeerAddress varchar(64) not null, Operation varchar(16) not null, HandNo varchar(16) not null,"
               " Succeeded integer not null, Reason varchar(32) not null, RequestID varchar(255) not null,"
               " constraint UQ_HandRegister_RowKey unique (RowKey))";
    AddMissingSequence(session);
    session << "create index if not exists IX_HandRegister_HandNo on T_HandRegister(HandNo, RowKey)";
    session << "create index if not exists IX_HandRegister_RecordTime on T_HandRegister(RecordTime)";
    session << "create index if not exists IX_HandRegister_Sequence on T_HandRegister(StoreSequence)";
    session << "create index if not exists IX_HandRegister_HandSequence on T_HandRegister(HandNo, StoreSequence)";
}

bool THandRegisterTable::HasSequence(soci::session& session)
{
    long long present = 0;
    if (session.get_backend_name() == "postgresql")
        session << "select count(*) from information_schema.columns where table_schema=current_schema()"
                   " and table_name='t_handregister' and column_name='storesequence'",
            soci::into(present);
    else
        session << "select count(*) from pragma_table_info('T_HandRegister') where name='StoreSequence'",
            soci::into(present);
    return present != 0;
}

void THandRegisterTable::AddMissingSequence(soci::session& session)
{
    const bool postgres = session.get_backend_name() == "postgresql";
    const bool present = HasSequence(session);
    if (!present) {
        session << "alter table T_HandRegister add column StoreSequence bigint";
        // The rows of an earlier version keep the order of their keys, as they had.
        session << "update T_HandRegister set StoreSequence=o.Place from (select RowKey, row_number() over"
                   " (order by RowKey) as Place from T_HandRegister) o where T_HandRegister.RowKey=o.RowKey";
    }
    // Every insert, also one of an earlier version at another desk, takes the next number from the store.
    if (postgres && !present) {
        session << "create sequence if not exists SQ_HandRegister";
        session << "select setval('SQ_HandRegister', (select coalesce(max(StoreSequence), 0) + 1"
                   " from T_HandRegister), false)";
        session << "alter table T_HandRegister alter column StoreSequence set default nextval('SQ_HandRegister')";
    } else if (!postgres) {
        session << "create trigger if not exists TR_HandRegister_Sequence after insert on T_HandRegister"
                   " when new.StoreSequence is null begin update T_HandRegister set StoreSequence="
                   "(select coalesce(max(StoreSequence), 0) + 1 from T_HandRegister) where rowid=new.rowid; end";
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
    const std::unique_lock<TRecursiveTimedMutex> guard(FStore.Lock(), FBusyWait);
    if (!guard.owns_lock())
        throw TUnreachable(Tr("the record store is still busy with a statement that has not ended"));
    if (!FStore.Open())
        throw TUnreachable(FStore.OpenError());
    try {
        FStore.Bounded([&] { operation(FStore.Session()); });
    } catch (const std::exception& error) {
        const std::string message = FStore.WithoutSecrets(error);
        if (FStore.CloseIfLost()) {
            FOrder.clear();
            throw TUnreachable(message);
        }
        throw std::runtime_error(message);
    }
}

const std::string& THandRegisterTable::Order(soci::session& session)
{
    // Opened for writing, the schema gave the table its sequence; a reader leaves the table as it finds it.
    if (FOrder.empty())
        FOrder = FAccess == TRecordStore::TAccess::ReadWrite || HasSequence(session) ? SequenceColumn : KeyColumn;
    return FOrder;
}

void THandRegisterTable::CutStatementsAt(std::chrono::steady_clock::time_point at)
{
    FStore.CutStatementsAt(at);
}

void THandRegisterTable::Insert(const std::vector<THandRegisterEntry>& entries)
{
    Run([&](soci::session& session) {
        soci::transaction transaction(session);
        if (FStore.IsPostgres())
            session << InsertLock;
        // Prepared once for the batch: a row costs its execution alone.
        THandRegisterEntry entry;
        THandRegisterRow& row = entry.Row;
        int succeeded = 0;
        soci::statement insert =
            (session.prepare << "insert into T_HandRegister(RowKey, RecordTime, DeskName, PeerAddress, Operation,"
                                " HandNo, Succeeded, Reason, RequestID) values(:RowKey, :RecordTime, :DeskName,"
                                " :PeerAddress, :Operation, :HandNo, :Succeeded, :Reason, :RequestID)"
                                " on conflict do nothing",
             soci::use(entry.Key, "RowKey"), soci::use(row.Time, "RecordTime"), soci::use(row.Desk, "DeskName"),
             soci::use(row.Peer, "PeerAddress"), soci::use(row.Operation, "Operation"), soci::use(row.HandNo, "HandNo"),
             soci::use(succeeded, "Succeeded"), soci::use(row.Reason, "Reason"), soci::use(row.RequestId, "RequestID"));
        for (const THandRegisterEntry& stored : entries) {
            entry = stored;
            succeeded = row.Ok ? 1 : 0;
            insert.execute(true);
        }
        transaction.commit();
    });
}

void THandRegisterTable::VisitRows(const THandRegisterQuery& query, const THandRowVisitor& visit)
{
    const int anyHand = query.HandNo.empty() ? 1 : 0;
    const long long limit = RowLimit(query);
    Run([&](soci::session& session) {
        soci::rowset<soci::row> found =
            (session.prepare << "select RowKey, RecordTime, DeskName, PeerAddress, Operation, HandNo, Succeeded,"
                                " Reason, RequestID from T_HandRegister where RowKey>:After and RecordTime>=:Since"
                                " and (HandNo=:HandNo or :AnyHand=1) order by RowKey limit :RowLimit",
             soci::use(query.After, "After"), soci::use(query.Since, "Since"), soci::use(query.HandNo, "HandNo"),
             soci::use(anyHand, "AnyHand"), soci::use(limit, "RowLimit"));
        THandRegisterRow row;
        for (const soci::row& found_row : found) {
            row.Time = found_row.get<std::string>(1);
            row.Desk = found_row.get<std::string>(2);
            row.Peer = found_row.get<std::string>(3);
            row.Operation = found_row.get<std::string>(4);
            row.HandNo = found_row.get<std::string>(5);
            row.Ok = found_row.get<int>(6) == 1;
            row.Reason = found_row.get<std::string>(7);
            row.RequestId = found_row.get<std::string>(8);
            visit(found_row.get<std::string>(0), row);
        }
    });
}

void THandRegisterTable::VisitTagsOut(const THandRegisterQuery& query, const TTagOutVisitor& visit)
{
    const int anyHand = query.HandNo.empty() ? 1 : 0;
    const long long limit = RowLimit(query);
    Run([&](soci::session& session) {
        soci::rowset<soci::row> found =
            (session.prepare << std::string("select r.RowKey, r.HandNo, r.RecordTime, r.DeskName, r.PeerAddress"
                                            " from T_HandRegister r where r.RowKey>:After and r.RecordTime>=:Since"
                                            " and (r.HandNo=:HandNo or :AnyHand=1) and ") +
                                    IsTagOutIssue(Order(session)) + " order by r.RowKey limit :RowLimit",
             soci::use(query.After, "After"), soci::use(query.Since, "Since"), soci::use(query.HandNo, "HandNo"),
             soci::use(anyHand, "AnyHand"), soci::use(limit, "RowLimit"));
        for (const soci::row& row : found)
            visit(row.get<std::string>(0),
                  {row.get<std::string>(1), row.get<std::string>(2), row.get<std::string>(3), row.get<std::string>(4)});
    });
}

std::set<std::string> THandRegisterTable::StoredKeys(const std::vector<std::string>& keys)
{
    std::set<std::string> stored;
    Run([&](soci::session& session) {
        std::string key;
        int count = 0;
        soci::statement lookup = (session.prepare << "select count(*) from T_HandRegister where RowKey=:RowKey",
                                  soci::use(key, "RowKey"), soci::into(count));
        for (const std::string& wanted : keys) {
            key = wanted;
            lookup.execute(true);
            if (count > 0)
                stored.insert(wanted);
        }
    });
    return stored;
}

std::string THandRegisterTable::NewestTime()
{
    std::string newest;
    Run([&](soci::session& session) {
        session << "select coalesce(max(RecordTime), '') from T_HandRegister", soci::into(newest);
    });
    return newest;
}

long long THandRegisterTable::RemoveBefore(std::chrono::year_month_day firstKept)
{
    long long removed = 0;
    Run([&](soci::session& session) {
        const std::string cutoff = DayText(firstKept);
        soci::statement removal = (session.prepare << std::string("delete from T_HandRegister where RecordTime<:Cutoff"
                                                                  " and RowKey not in (select r.RowKey"
                                                                  " from T_HandRegister r where ") +
                                                          IsTagOutIssue(Order(session)) + ")",
                                   soci::use(cutoff, "Cutoff"));
        removal.execute(true);
        removed = removal.get_affected_rows();
    });
    return removed;
}
