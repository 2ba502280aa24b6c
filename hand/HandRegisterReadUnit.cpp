#include "hand/HandRegisterReadUnit.h"

#include <algorithm>
#include <map>
#include <string>

namespace {

// Rows the table gives per statement.
constexpr size_t PageRows = 1000;

bool Matches(const THandRegisterQuery& query, const std::string& key, const THandRegisterRow& row)
{
    return key > query.After && row.Time >= query.Since && (query.HandNo.empty() || row.HandNo == query.HandNo);
}

void SortByKey(std::vector<THandRegisterEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const THandRegisterEntry& a, const THandRegisterEntry& b) { return a.Key < b.Key; });
}

// The table's items of query (rows or tags out) after the given key, page by page, merged in key order with
// pending items (sorted by key), until limit items went to visit (0: no limit). A pending item whose key the
// table gives is left out, and so is a table's item that keepStored refuses.
template <typename TItem, typename TReadPage, typename TKeep>
void VisitMerged(const THandRegisterQuery& query, const std::vector<std::pair<std::string, TItem>>& pending,
                 TReadPage readPage, TKeep keepStored,
                 const std::function<void(const std::string&, const TItem&)>& visit)
{
    size_t left = query.Limit;
    const bool limited = query.Limit > 0;
    auto next = pending.begin();
    const auto give = [&](const std::string& key, const TItem& item) {
        if (limited && left == 0)
            return;
        visit(key, item);
        if (limited)
            --left;
    };
    THandRegisterQuery page = query;
    for (;;) {
        page.Limit = limited ? std::min(PageRows, left) : PageRows;
        if (page.Limit == 0)
            return;
        size_t read = 0;
        std::string lastKey;
        readPage(page, [&](const std::string& key, const TItem& item) {
            ++read;
            lastKey = key;
            for (; next != pending.end() && next->first <= key; ++next)
                if (next->first != key)
                    give(next->first, next->second);
            if (keepStored(item))
                give(key, item);
        });
        if (read < page.Limit)
            break;
        page.After = lastKey;
    }
    for (; next != pending.end(); ++next)
        give(next->first, next->second);
}

}  // namespace

void VisitRegisterRows(THandRegisterTable& table, std::vector<THandRegisterEntry> pending,
                       const THandRegisterQuery& query, const THandRowVisitor& visit)
{
    SortByKey(pending);
    std::vector<std::pair<std::string, THandRegisterRow>> matching;
    for (THandRegisterEntry& entry : pending)
        if (Matches(query, entry.Key, entry.Row))
            matching.emplace_back(std::move(entry.Key), std::move(entry.Row));
    VisitMerged<THandRegisterRow>(
        query, matching,
        [&table](const THandRegisterQuery& page, const THandRowVisitor& visitPage) {
            table.VisitRows(page, visitPage);
        },
        [](const THandRegisterRow&) { return true; }, visit);
}

void VisitRegisterTagsOut(THandRegisterTable& table, std::vector<THandRegisterEntry> pending,
                          const THandRegisterQuery& query, const TTagOutVisitor& visit)
{
    SortByKey(pending);
    std::vector<std::string> keys;
    for (const THandRegisterEntry& entry : pending)
        keys.push_back(entry.Key);
    const std::set<std::string> stored = table.StoredKeys(keys);
    // Of each tag, its last successful issue or erase among the rows not stored yet.
    std::map<std::string, const THandRegisterEntry*> lastOfTag;
    for (const THandRegisterEntry& entry : pending) {
        const THandRegisterRow& row = entry.Row;
        if (row.Ok && (row.Operation == "IssueHand" || row.Operation == "EraseHand") && !stored.contains(entry.Key))
            lastOfTag[row.HandNo] = &entry;
    }
    std::vector<std::pair<std::string, TTagOut>> pendingOut;
    for (const THandRegisterEntry& entry : pending) {
        const auto last = lastOfTag.find(entry.Row.HandNo);
        if (last != lastOfTag.end() && last->second == &entry && entry.Row.Operation == "IssueHand" &&
            Matches(query, entry.Key, entry.Row))
            pendingOut.emplace_back(entry.Key,
                                    TTagOut{entry.Row.HandNo, entry.Row.Time, entry.Row.Desk, entry.Row.Peer});
    }
    VisitMerged<TTagOut>(
        query, pendingOut,
        [&table](const THandRegisterQuery& page, const TTagOutVisitor& visitPage) {
            table.VisitTagsOut(page, visitPage);
        },
        // A tag issued or erased again since is decided by the rows not stored yet.
        [&lastOfTag](const TTagOut& tag) { return !lastOfTag.contains(tag.HandNo); }, visit);
}
