/*
 * Each THandReason is tied to one table row with its token, its two texts and its flags, and the
 * query functions are lookups in that table through RowOf. ReasonOf goes the other way, from the
 * code and failed step of a device outcome to a reason. ReaderStatusOf then recovers the status
 * number that ReasonText puts into the text. The table is constant and nothing here keeps state.
 */
#include "hand/HandReasonUnit.h"

#include <iterator>

#include "reader/include/kx720reader.h"

namespace {

// ReasonOfToken turns a token back into its reason and takes the first match, so no two rows may
// share one.
struct TReasonRow {
    THandReason Reason;
    const char* Token;
    // "%s" stands for the reader's status where the row has one.
    const char* Chinese;
    const char* English;
    bool ReaderFault;
    bool Abandoned;
};

// In the order of THandReason.
constexpr TReasonRow Reasons[] = {
    {THandReason::Ok, "ok", "成功", "done", false, false},
    {THandReason::NoReader, "no-reader", "未找到读卡器", "no reader found", true, false},
    {THandReason::NoAnswer, "no-answer", "读卡器没有应答", "the reader did not answer", true, false},
    {THandReason::NoTag, "no-tag", "读卡器上没有手牌，或手牌不属于本系统",
     "no tag on the reader, or a tag of another system", false, false},
    {THandReason::ReaderStatus, "reader-status", "读卡器报告状态%s", "the reader reported status %s", true, false},
    {THandReason::PairingFailed, "pairing-failed", "读不出手牌码，无法配对",
     "the tag's hand code could not be read for pairing", false, false},
    {THandReason::NoDevice, "no-device", "没有手牌设备", "no hand device", true, false},
    {THandReason::TimedOutWaiting, "timed-out-waiting", "等待手牌超时", "no tag came within the wait", false, false},
    {THandReason::TagRemoved, "tag-removed", "发手牌过程中手牌离开了读卡器", "the tag left the reader during the issue",
     false, false},
    {THandReason::RequesterGone, "requester-gone", "请求方在等待手牌时断开了连接，未执行操作",
     "the requester closed its connection during the wait; nothing was done", false, true},
    {THandReason::Stopping, "stopping", "程序在等待手牌时停止，未执行操作",
     "the program stopped during the wait; nothing was done", false, true},
    {THandReason::RequestIdReused, "request-id-reused", "该RequestID已用于另一操作，请求被拒绝",
     "the RequestID was used for another operation, so the request is refused", false, false},
};

// Evaluated at compile time. RowOf uses the enum value as an index, so a swapped or missing row
// would hand out another reason's texts.
constexpr bool RowsInOrder()
{
    for (size_t i = 0; i < std::size(Reasons); ++i)
        if (static_cast<size_t>(Reasons[i].Reason) != i)
            return false;
    // The last reason is named here, so one added after it has to take its place, together with
    // its row.
    return std::size(Reasons) == static_cast<size_t>(THandReason::RequestIdReused) + 1;
}
static_assert(RowsInOrder(), "one row per reason, in the order of THandReason");

const TReasonRow& RowOf(THandReason reason)
{
    return Reasons[static_cast<size_t>(reason)];
}

// The row's text in language, "%s" still in it.
std::string TextPattern(THandReason reason, TAnswerLanguage language)
{
    return language == TAnswerLanguage::English ? RowOf(reason).English : RowOf(reason).Chinese;
}

// The status with which the reader says that no tag lies on it.
constexpr int32_t ReaderStatusNoTag = 2;

// Two codes mean the same to the caller: the refused login, and status 2 counted from
// KX720_RC_READER_STATUS.
bool NoTagAnswered(int32_t code)
{
    return code == KX720_RC_LOGIN_REFUSED || code == KX720_RC_READER_STATUS + ReaderStatusNoTag;
}

}  // namespace

const char* ReasonToken(THandReason reason)
{
    return RowOf(reason).Token;
}

std::string ReasonText(THandReason reason, TAnswerLanguage language, int32_t readerStatus)
{
    // Works on a copy, so the table's pattern stays as it is. A text without "%s" comes back
    // unchanged and readerStatus is ignored.
    std::string text = TextPattern(reason, language);
    const size_t place = text.find("%s");
    if (place != std::string::npos)
        text.replace(place, 2, std::to_string(readerStatus));
    return text;
}

std::string ReasonTextWithoutStatus(THandReason reason, TAnswerLanguage language)
{
    std::string text = TextPattern(reason, language);
    const size_t place = text.find("%s");
    if (place == std::string::npos)
        return text;
    // The blank before the status goes with it: "the reader reported status %s" loses three
    // characters and ends in "status", while the Chinese text has no blank and loses just the two
    // of "%s".
    const bool spaced = place > 0 && text[place - 1] == ' ';
    return text.erase(spaced ? place - 1 : place, spaced ? 3 : 2);
}

std::optional<THandReason> ReasonOfToken(const std::string& token)
{
    // The comparison is exact, case included, so "No-Tag" finds nothing.
    for (const TReasonRow& row : Reasons)
        if (token == row.Token)
            return row.Reason;
    return std::nullopt;
}

bool IsReaderFault(THandReason reason)
{
    return RowOf(reason).ReaderFault;
}

bool IsAbandoned(THandReason reason)
{
    return RowOf(reason).Abandoned;
}

// The order of the tests matters, since one code can mean different things depending on the step
// that failed.
THandReason ReasonOf(const THandDeviceOutcome& outcome)
{
    if (outcome.Ok)
        return THandReason::Ok;
    // Comes before the codes are looked at: with no step attempted, the code says nothing about a
    // reader.
    if (outcome.FailedStep == THandStep::None)
        return THandReason::NoDevice;
    if (outcome.Code == KX720_RC_NO_READER)
        return THandReason::NoReader;
    if (outcome.Code == KX720_RC_NO_REPLY)
        return THandReason::NoAnswer;
    // Reaching either of these steps means that a tag had already answered in this issue, so
    // silence now is a tag taken away.
    const bool tagSeenBefore =
        outcome.FailedStep == THandStep::Pairing || outcome.FailedStep == THandStep::IssueCardRead;
    // Stands before the hand code test, so that an empty reader at that step gives no-tag and not
    // pairing-failed.
    if (NoTagAnswered(outcome.Code))
        return tagSeenBefore ? THandReason::TagRemoved : THandReason::NoTag;
    if (outcome.FailedStep == THandStep::HandCode)
        return THandReason::PairingFailed;
    return THandReason::ReaderStatus;
}

int32_t ReaderStatusOf(const THandDeviceOutcome& outcome)
{
    // The library's code is the base plus the status, so KX720_RC_READER_STATUS + 3 gives 3.
    // Asking ReasonOf first keeps codes with a meaning of their own from being shown as a status.
    return ReasonOf(outcome) == THandReason::ReaderStatus ? outcome.Code - KX720_RC_READER_STATUS : 0;
}

std::string ReasonLogEntry(THandReason reason, int32_t readerStatus)
{
    // Uses the Chinese text whatever language the answers are in; the token in front stays the
    // same for searching.
    return std::string("原因:") + ReasonToken(reason) + " " +
           ReasonText(reason, TAnswerLanguage::Chinese, readerStatus);
}
