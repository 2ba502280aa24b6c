// Reads of the hand register, for every engine: in pages by key, and with the rows answered but not yet
// stored among the stored ones, each row once.

#include <string>
#include <vector>

#include "register/HandRegisterReadUnit.h"
#include "tests/register/HandRegisterTestSupport.h"

namespace handregistertest {
namespace {

struct TRead {
    std::vector<std::string> Keys;
    std::vector<std::string> Ids;
};

// The rows of query by their keys and request IDs (for tags out: hand numbers).
TRead ReadRows(THandRegister& handRegister, const THandRegisterQuery& query)
{
    TRead read;
    EXPECT_TRUE(handRegister.VisitRows(query, [&read](const std::string& key, const THandRegisterRow& row) {
        read.Keys.push_back(key);
        read.Ids.push_back(row.RequestId);
    }));
    return read;
}

std::vector<std::string> Numbered(int from, int to)
{
    std::vector<std::string> ids;
    for (int i = from; i < to; ++i)
        ids.push_back(std::to_string(i));
    return ids;
}

// More rows than the table gives per statement, read whole and page by page while rows are appended: every row
// once, in order, the appended ones on the pages after.
TEST_P(HandRegisterTest, PagesGiveEveryRowOnceInOrderWhileRowsAreAppended)
{
    auto handRegister = OpenRegister();
    constexpr int Stored = 2100;
    for (int i = 0; i < Stored; ++i)
        handRegister->Append(Row("ReadHand", "A0000001", true, "", std::to_string(i)));
    ASSERT_TRUE(handRegister->Flush());
    // Not waited for: stored or still waiting, a read gives them the same.
    for (int i = Stored; i < Stored + 3; ++i)
        handRegister->Append(Row("ReadHand", "A0000001", true, "", std::to_string(i)));

    const TRead whole = ReadRows(*handRegister, {});
    EXPECT_EQ(whole.Ids, Numbered(0, Stored + 3));
    for (size_t i = 1; i < whole.Keys.size(); ++i)
        ASSERT_LT(whole.Keys[i - 1], whole.Keys[i]);

    std::vector<std::string> paged;
    THandRegisterQuery page;
    page.Limit = 700;
    for (int appended = Stored + 3;; ++appended) {
        const TRead read = ReadRows(*handRegister, page);
        paged.insert(paged.end(), read.Ids.begin(), read.Ids.end());
        if (read.Keys.empty())
            break;
        page.After = read.Keys.back();
        if (appended < Stored + 6)
            handRegister->Append(Row("ReadHand", "A0000001", true, "", std::to_string(appended)));
    }
    EXPECT_EQ(paged, Numbered(0, Stored + 6));
}

// Rows appended and not yet stored (here no thread stores them, as while the store was out of reach at start):
// every read has them at once.
TEST_P(HandRegisterTest, RowsNotYetStoredAreReadAtOnce)
{
    OpenRegister()->Append(Row("IssueHand", "A0000001", true, "2024-03-05 10:00:00", "stored"));
    THandRegisterStore waiting(Connection, THandRegisterStore::JournalFileFor(Dir.Dir()), "desk-1", 0);
    EXPECT_TRUE(waiting.Append(Row("EraseHand", "A0000001", true, "2024-03-05 11:00:00", "erase")));
    EXPECT_TRUE(waiting.Append(Row("IssueHand", "B0000002", true, "2024-03-05 12:00:00", "issue")));

    EXPECT_EQ(ReadRows(waiting, {}).Ids, (std::vector<std::string>{"stored", "erase", "issue"}));
    EXPECT_EQ(ReadRows(waiting, {"2024-03-05 11:30:00", ""}).Ids, std::vector<std::string>{"issue"});
    EXPECT_EQ(ReadRows(waiting, {"", "A0000001"}).Ids, (std::vector<std::string>{"stored", "erase"}));
    const std::vector<TTagOut> tags = waiting.TagsOut("");
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].HandNo, "B0000002");
    EXPECT_EQ(tags[0].IssuedAt, "2024-03-05 12:00:00");
    EXPECT_EQ(tags[0].Desk, "desk-1");
    // Read without storing them.
    THandRegisterTable table(Connection);
    int storedRows = 0;
    table.VisitRows({}, [&storedRows](const std::string&, const THandRegisterRow&) { ++storedRows; });
    EXPECT_EQ(storedRows, 1);
}

// Rows not yet stored (a journal may still hold rows the store has) against the stored ones: each row once in
// key order, and a tag's last operation among the rows not yet stored decides whether it is out.
TEST_P(HandRegisterTest, PendingRowsJoinTheStoredOnesOnceAndDecideTheTagsOut)
{
    const auto entry = [](const std::string& key, const std::string& operation, const std::string& handNo) {
        return THandRegisterEntry{key, Row(operation, handNo, true, "2024-03-05 10:00:00", key)};
    };
    const std::vector<THandRegisterEntry> stored = {
        entry("k1", "IssueHand", "A0000001"), entry("k2", "EraseHand", "A0000001"),
        entry("k3", "IssueHand", "B0000002"), entry("k4", "IssueHand", "D0000004")};
    OpenRegister().reset();
    THandRegisterTable table(Connection);
    ASSERT_TRUE(table.Open());
    table.Insert(stored);
    // k1 again, as a journal not yet replaced holds it; B erased; C issued twice; D read only.
    const std::vector<THandRegisterEntry> pending = {
        entry("k7", "IssueHand", "C0000003"), entry("k1", "IssueHand", "A0000001"),
        entry("k5", "EraseHand", "B0000002"), entry("k6", "IssueHand", "C0000003"),
        entry("k8", "ReadHand", "D0000004")};

    const TPendingRows pendingRows = [&pending](const auto& take) {
        for (const THandRegisterEntry& entry : pending)
            take(entry);
    };
    const auto rows = [&](const THandRegisterQuery& query) {
        std::vector<std::string> keys;
        VisitRegisterRows(table, pendingRows, query,
                          [&keys](const std::string& key, const THandRegisterRow&) { keys.push_back(key); });
        return keys;
    };
    using Keys = std::vector<std::string>;
    EXPECT_EQ(rows({}), (Keys{"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8"}));
    THandRegisterQuery page;
    page.After = "k2";
    page.Limit = 3;
    EXPECT_EQ(rows(page), (Keys{"k3", "k4", "k5"}));
    page.After = "k4";
    page.Limit = 2;
    EXPECT_EQ(rows(page), (Keys{"k5", "k6"}));
    EXPECT_EQ(rows({"", "C0000003"}), (Keys{"k6", "k7"}));

    std::vector<std::pair<std::string, std::string>> out;
    VisitRegisterTagsOut(table, pendingRows, {},
                         [&out](const std::string& key, const TTagOut& tag) { out.emplace_back(key, tag.HandNo); });
    EXPECT_EQ(out, (std::vector<std::pair<std::string, std::string>>{{"k4", "D0000004"}, {"k7", "C0000003"}}));
}

}  // namespace
}  // namespace handregistertest
