#include "register/HandRegisterReadUnit.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Rows the table gives per statement.
constexpr size_t PageRows = 1000;

template <typename TItem>
using TKeyed = std::pair<std::string, TItem>;

bool Matches(const THandRegisterQuery& query, const std::string& key, const THandRegisterRow& row)
{
    return key > query.After && row.Time >= query.Since && (query.HandNo.empty() || row.HandNo == query.HandNo);
}

bool OrderedByKey(const TKeyed<THandRegisterRow>& a, const TKeyed<THandRegisterRow>& b)
{
    return a.first < b.first;
}

// The pending rows of query in key order; of a limited query only the first limit of them, the rest never
// being read.
std::vector<TKeyed<THandRegisterRow>> PendingRowsOf(const TPendingRows& pending, const THandRegisterQuery& query)
{
    std::vector<TKeyed<THandRegisterRow>> kept;
    pending([&](const THandRegisterEntry& entry) {
        if (!Matches(query, entry.Key, entry.Row))
            return;
        kept.emplace_back(entry.Key, entry.Row);
        std::push_heap(kept.begin(), kept.end(), OrderedByKey);
        if (query.Limit > 0 && kept.size() > query.Limit) {
            std::pop_heap(kept.begin(), kept.end(), OrderedByKey);
            kept.pop_back();
        }
    });
    std::sort_heap(kept.begin(), kept.end(), OrderedByKey);
    return kept;
}

// The table's items of query (rows or tags out) page by page, merged in key order with pending items (sorted by
// key), until the query's limit of items went to visit (0: no limit). A pending item whose key the table gives is
// left out, and so is a table's item that keepStored refuses.
template <typename TItem, typename TReadPage, typename TKeep>
void VisitMerged(const THandRegisterQuery& query, const std::vector<TKeyed<TItem>>& pending, TReadPage readPage,
                 TKeep keepStored, const std::function<void(const std::string&, const TItem&)>& visit)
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

void VisitRegisterRows(THandRegisterTable& table, const TPendingRows& pending, const THandRegisterQuery& query,
                       const THandRowVisitor& visit)
{
    VisitMerged<THandRegisterRow>(
        query, PendingRowsOf(pending, query),
        [&table](const THandRegisterQuery& page, const THandRowVisitor& visitPage) {
            table.VisitRows(page, visitPage);
        },
        [](const THandRegisterRow&) { return true; }, visit);
}

void VisitRegisterTagsOut(THandRegisterTable& table, const TPendingRows& pending, const THandRegisterQuery& query,
                          const TTagOutVisitor& visit)
{
    const std::string issue = IssueOperationName;
    const std::string erase = EraseOperationName;
    // Of each tag, its last successful issue or erase among the pending rows.
    std::map<std::string, THandRegisterEntry> lastOfTag;
    pending([&](const THandRegisterEntry& entry) {
        const THandRegisterRow& row = entry.Row;
        if (!row.Ok || (row.Operation != issue && row.Operation != erase) ||
            (!query.HandNo.empty() && row.HandNo != query.HandNo))
            return;
        const auto [last, added] = lastOfTag.try_emplace(row.HandNo, entry);
        if (!added && last->second.Key < entry.Key)
            last->second = entry;
    });
    // A journal may still hold rows the table has (they come first): such a last operation is the table's to
    // decide.
    std::vector<std::string> keys;
    for (const auto& [handNo, entry] : lastOfTag)
        keys.push_back(entry.Key);
    const std::set<std::string> stored = table.StoredKeys(keys);
    std::erase_if(lastOfTag, [&stored](const auto& last) { return stored.contains(last.second.Key); });
    std::vector<TKeyed<TTagOut>> pendingOut;
    for (const auto& [handNo, entry] : lastOfTag)
        if (entry.Row.Operation == issue && Matches(query, entry.Key, entry.Row))
            pendingOut.emplace_back(entry.Key, TTagOut{handNo, entry.Row.Time, entry.Row.Desk, entry.Row.Peer});
    std::sort(pendingOut.begin(), pendingOut.end(),
              [](const TKeyed<TTagOut>& a, const TKeyed<TTagOut>& b) { return a.first < b.first; });
    VisitMerged<TTagOut>(
        query, pendingOut,
        [&table](const THandRegisterQuery& page, const TTagOutVisitor& visitPage) {
            table.VisitTagsOut(page, visitPage);
        },
        // A tag issued or erased again since is decided by the rows not stored yet.
        [&lastOfTag](const TTagOut& tag) { return !lastOfTag.contains(tag.HandNo); }, visit);
}
