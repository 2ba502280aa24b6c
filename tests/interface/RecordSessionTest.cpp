// The record store's session on SQLite, as its users' tables declare their columns: values bound and read back
// as they were bound, transactions, and the errors its users tell apart.
#include "interface/RecordStoreUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "tests/support/TempDir.h"

namespace {

// Each test gets a folder of its own, and every Connect within a test opens the same database file
// there, which is how two sessions come to compete for one lock.
class RecordSessionTest : public testing::Test {
protected:
    // busyWait: the seconds a statement waits for another connection's lock.
    std::unique_ptr<TRecordSession> Connect(int busyWait = 3)
    {
        return ConnectRecordSession(
            "sqlite3://db=\"" + Dir.File("Client.db") + "\" timeout=" + std::to_string(busyWait), false);
    }

    static int64_t Count(TRecordSession& session)
    {
        // The result column's kind is given to Query, and Next must step onto the row before its
        // value can be read.
        const std::unique_ptr<TRecordStatement> count = session.Prepare("select count(*) from T", TStatementUse::Once);
        count->Query({TRecordColumn::Integer});
        EXPECT_TRUE(count->Next());
        return count->Integer(0);
    }

    // The sessions are locals of the test bodies, so they are closed before the folder goes.
    testsupport::TTempDir Dir;
};

TEST_F(RecordSessionTest, EveryKindOfValueIsStoredAsBoundAndReadBackExactly)
{
    struct TCase {
        const char* Name;
        TRecordValue Value;
        const char* Column;  // the column it is stored in, by kind
        const char* StoredType;
    };
    // StoredType is what SQLite's typeof must report, so a value converted on its way in shows
    // even if it reads back alike. "0042" would lose its zeros as a number, and 5000000000 does
    // not fit in 32 bits, whose unsigned limit is 4294967295.
    const TCase cases[] = {
        {"UTF-8 text", std::string("房间 0101 — Zoë ✓"), "TextValue", "text"},
        {"empty text", std::string(), "TextValue", "text"},
        {"text that is SQL", std::string("x'); drop table T; --"), "TextValue", "text"},
        {"digits as text", std::string("0042"), "TextValue", "text"},
        {"null", std::monostate{}, "TextValue", "null"},
        {"null integer", std::monostate{}, "IntegerValue", "null"},
        {"above 32 bits", int64_t{5000000000}, "IntegerValue", "integer"},
        {"largest 64-bit", std::numeric_limits<int64_t>::max(), "IntegerValue", "integer"},
        {"smallest 64-bit", std::numeric_limits<int64_t>::min(), "IntegerValue", "integer"},
        {"a real that decimal does not hold", 0.1, "RealValue", "real"},
        {"a date-time stamp", 39580.56250000001, "RealValue", "real"},
        {"large real", 1.7976931348623157e308, "RealValue", "real"},
    };
    const std::unique_ptr<TRecordSession> session = Connect();
    session->Run("create table T(Name varchar(64), TextValue varchar(255), IntegerValue integer,"
                 " RealValue double precision)");
    // One statement for all: the kind a parameter is bound with changes from one run to the next.
    const std::unique_ptr<TRecordStatement> insert = session->Prepare(
        "insert into T(Name, TextValue, IntegerValue, RealValue) values(:Name, :TextValue, :IntegerValue, :RealValue)",
        TStatementUse::Repeated);
    for (const TCase& item : cases) {
        insert->Bind("Name", std::string(item.Name));
        // The columns the case does not use are bound to null on every run, so no value of the
        // previous case can remain in the reused statement.
        for (const char* column : {"TextValue", "IntegerValue", "RealValue"})
            insert->Bind(column, column == std::string(item.Column) ? item.Value : TRecordValue());
        EXPECT_EQ(insert->Execute(), 1) << item.Name;
    }

    const std::unique_ptr<TRecordStatement> lookup =
        session->Prepare("select TextValue, IntegerValue, RealValue, typeof(TextValue), typeof(IntegerValue),"
                         " typeof(RealValue) from T where Name=:Name",
                         TStatementUse::Repeated);
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        lookup->Bind("Name", std::string(item.Name));
        using enum TRecordColumn;
        // The kinds follow the order of the select list: three values, then the three typeof names
        // as text.
        lookup->Query({Text, Integer, Real, Text, Text, Text});
        ASSERT_TRUE(lookup->Next());
        const std::string columns[] = {"TextValue", "IntegerValue", "RealValue"};
        const size_t column = std::find(std::begin(columns), std::end(columns), item.Column) - std::begin(columns);
        // The typeof of value column n is result column n + 3; for IntegerValue, n is 1 and its
        // type name is in column 4.
        EXPECT_EQ(lookup->Text(3 + column), item.StoredType);
        // The two unused columns must be null, and the case's own column exactly when a null was
        // bound, so empty text must not come back as null.
        for (size_t other = 0; other < 3; ++other)
            EXPECT_EQ(lookup->IsNull(other), other != column || std::holds_alternative<std::monostate>(item.Value));
        // The null check comes first, since the typed reads could not tell a null from a value; a
        // null becomes the empty TRecordValue, as it was bound.
        const TRecordValue read = lookup->IsNull(column) ? TRecordValue()
                                  : column == 0          ? TRecordValue(lookup->Text(0))
                                  : column == 1          ? TRecordValue(lookup->Integer(1))
                                                         : TRecordValue(lookup->Real(2));
        // Both the kind held and the value must agree, and reals are compared without tolerance,
        // so a detour through rounded decimal text would fail here.
        EXPECT_TRUE(read == item.Value);
        EXPECT_FALSE(lookup->Next());
    }
}

TEST_F(RecordSessionTest, ATransactionKeepsItsRowsOnlyWhenCommitted)
{
    const std::unique_ptr<TRecordSession> session = Connect();
    session->Run("create table T(Value integer)");
    // The uncommitted pass comes first, on an empty table: it must leave 0 rows, and the committed
    // one then 1. In the other order both counts would be 1.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "left");
        {
            // The inner block ends the transaction before the rows are counted; inside it the
            // session would see its own uncommitted row. Leaving the block without Commit undoes
            // the insert.
            TRecordTransaction transaction(*session);
            session->Run("insert into T(Value) values(:Value)", {{"Value", int64_t{1}}});
            if (commit)
                transaction.Commit();
        }
        EXPECT_EQ(Count(*session), commit ? 1 : 0);
    }
}

TEST_F(RecordSessionTest, ADatabaseHeldByAnotherConnectionIsBusyAndOtherFailuresAreNot)
{
    const std::unique_ptr<TRecordSession> holder = Connect();
    holder->Run("create table T(Value integer not null, constraint UQ_T_Value unique (Value))");
    holder->Run("insert into T(Value) values(1)");
    struct TCase {
        const char* Name;
        const char* Sql;
        bool Held;  // run while the holder's transaction has written
        TRecordStoreError::TKind Kind;
        const char* Message;  // part of the engine's message
    };
    const TCase cases[] = {
        {"a write while another connection writes", "insert into T(Value) values(2)", true,
         TRecordStoreError::TKind::Busy, "locked"},
        {"a statement the engine does not know", "insert into T(Value) valeus(2)", false,
         TRecordStoreError::TKind::Failed, "syntax error"},
        {"a row the table refuses", "insert into T(Value) values(1)", false, TRecordStoreError::TKind::Failed,
         "UNIQUE"},
        {"a missing table", "select * from Missing", false, TRecordStoreError::TKind::Failed, "no such table"},
    };
    // With no wait, the held case reports the lock at once instead of after the default 3 seconds.
    const std::unique_ptr<TRecordSession> other = Connect(0);
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        if (item.Held) {
            // The insert, not Begin alone, makes sure that the holder has the write lock. Its
            // value 3 clashes with neither the stored 1 nor the 2 the other session tries, so the
            // lock is the one reason to fail.
            holder->Begin();
            holder->Run("insert into T(Value) values(3)");
        }
        try {
            other->Run(item.Sql);
            // This failure does not end the test, so the rollback below still runs.
            ADD_FAILURE() << "no error";
        } catch (const TRecordStoreError& error) {
            EXPECT_EQ(error.Kind(), item.Kind);
            EXPECT_NE(std::string(error.what()).find(item.Message), std::string::npos) << error.what();
        }
        // Rolling back drops the 3 and frees the lock, so the later cases fail for their own
        // reasons and not as busy.
        if (item.Held)
            holder->Rollback();
    }
    // The row with 1 is the one left: the refused inserts added nothing and the 3 was rolled back.
    // Counting through the session that met the errors also shows that it still works after them.
    EXPECT_EQ(Count(*other), 1);
}

TEST_F(RecordSessionTest, AClosedSessionIsNotConnectedAndRunsNothing)
{
    const std::unique_ptr<TRecordSession> session = Connect();
    session->Run("create table T(Value integer)");
    EXPECT_TRUE(session->IsConnected());
    EXPECT_EQ(session->Dialect(), TRecordDialect::Sqlite);
    // SQLite works on a file within the process, so there is no server connection, and -1 stands
    // for no socket.
    EXPECT_EQ(session->ServerSocket(), -1);
    session->Close();
    EXPECT_FALSE(session->IsConnected());
    // The table exists, so the closed session is the reason for the error; a session that quietly
    // reconnected would run the insert and fail the test.
    EXPECT_THROW(session->Run("insert into T(Value) values(1)"), TRecordStoreError);
    EXPECT_THROW(session->Begin(), TRecordStoreError);
}

}  // namespace
