#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The register of hand tags: one row per hand operation, in the record store the program already opens
// (Client.db, or the shared PostgreSQL store of DbConnection).
struct THandRegisterRow {
    // Local time "yyyy-mm-dd hh:nn:ss"; Append fills in the time of the call when "".
    std::string Time;
    // The host name of the desk that wrote the row (several desks may share one store); Append fills in
    // this desk's when "".
    std::string Desk;
    std::string Peer;
    // IssueOperationName, ReadOperationName, EraseOperationName (or another kind of row's name).
    std::string Operation;
    std::string HandNo;
    bool Ok = false;
    // ReasonToken().
    std::string Reason;
    // Any length; stored as StoredRequestId() makes it.
    std::string RequestId;
};

// The operations a row records, as stored: the names of the hand requests. The last successful issue or erase
// of a tag tells whether it is out.
inline constexpr char IssueOperationName[] = "IssueHand";
inline constexpr char ReadOperationName[] = "ReadHand";
inline constexpr char EraseOperationName[] = "EraseHand";

// The longest RequestID the register stores, in bytes; the HTTP API refuses longer ones.
inline constexpr std::size_t MaxStoredRequestIdBytes = 64;
// The mark that ends a RequestID stored cut.
inline constexpr char CutRequestIdMark[] = "…";

// requestId when it fits MaxStoredRequestIdBytes; else its longest start of whole characters that leaves room
// for CutRequestIdMark, followed by the mark.
std::string StoredRequestId(const std::string& requestId);

struct THandRegisterQuery {
    // "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss": rows at or after it; "" for all.
    std::string Since;
    // "" for every tag.
    std::string HandNo;
    // Only what comes after the row of this key (the key of a page's last row continues it); "" from the first.
    std::string After = {};
    // At most this many; 0 for every one.
    size_t Limit = 0;
};

// A tag whose last successful operation is an issue.
struct TTagOut {
    std::string HandNo;
    std::string IssuedAt;
    std::string Desk;
    std::string Peer;
};

// Receives the rows of a read one at a time, each with its key (unique over every desk, in the rows' order).
using THandRowVisitor = std::function<void(const std::string& key, const THandRegisterRow& row)>;
// Receives the tags out one at a time, each with the key of its issue's row.
using TTagOutVisitor = std::function<void(const std::string& key, const TTagOut& tag)>;

class THandRegister {
public:
    virtual ~THandRegister() = default;
    // Appends one row; false when it is not kept: it cannot be written (logged by the register itself, counted
    // in WriteFailures), or a ceiling of the register left it out (logged).
    // A row is kept once Append returns true, even if the process is killed or the power fails right after.
    virtual bool Append(const THandRegisterRow& row) = 0;
    // Rows matching query, oldest first, every answered operation among them, stored or not yet; false (logged)
    // when the store cannot be read, after the rows read until then.
    virtual bool VisitRows(const THandRegisterQuery& query, const THandRowVisitor& visit) = 0;
    // Tags out issued at or after query.Since, of query.HandNo ("" for every tag), oldest issue first, as
    // VisitRows.
    virtual bool VisitTagsOut(const THandRegisterQuery& query, const TTagOutVisitor& visit) = 0;
    // Every row of query at once, for the window; the endpoint and the command line page or stream instead.
    std::vector<THandRegisterRow> Rows(const THandRegisterQuery& query);
    // Every tag out issued at or after since ("" for all), at once, as Rows.
    std::vector<TTagOut> TagsOut(const std::string& since);
    // Rows that could not be written since start, each counted once.
    virtual uint64_t WriteFailures() const = 0;
    // Rows a ceiling of the register left out since start (not failures).
    virtual uint64_t RowsLeftOut() const { return 0; }
    // Why the last write failed, for the window's warning list; "" when none failed.
    virtual std::string LastWriteFailure() const { return {}; }
};

// Process-wide; set by the entry (and by tests); nullptr when the program keeps no register.
extern THandRegister* HandRegister;
