// The reason of a device outcome, and kx720-pms's reading of the reasons against the server's own.
#include <gtest/gtest.h>

#include <string>

#include "hand/HandReasonUnit.h"
#include "tools/pms-client/AnswerUnit.h"

namespace {

// The reason depends on the step as well as the code. Code 4 means NoTag while the tag is still
// being read, at CardRead or HandCode, but TagRemoved at Pairing or IssueCardRead, where the issue
// is already under way.
TEST(HandReasonTest, OutcomeBecomesItsReason)
{
    // Where the expected reason is ReaderStatus, the status is the code less 2: 9 gives 7, 5 gives
    // 3 and 257 gives 255. For the other reasons ReaderStatusOf has to return 0, even when the
    // code is above 2, as with HandCode 7.
    const struct {
        THandStep Step;
        int32_t Code;
        THandReason Reason;
        int32_t ReaderStatus;
    } cases[] = {
        {THandStep::None, 0, THandReason::NoDevice, 0},
        {THandStep::CardRead, 1, THandReason::NoReader, 0},
        {THandStep::HandCode, 1, THandReason::NoReader, 0},
        {THandStep::Clear, 2, THandReason::NoAnswer, 0},
        {THandStep::CardRead, 3, THandReason::NoTag, 0},
        {THandStep::CardRead, 4, THandReason::NoTag, 0},
        {THandStep::HandCode, 3, THandReason::NoTag, 0},
        {THandStep::HandCode, 4, THandReason::NoTag, 0},
        {THandStep::HandCode, 7, THandReason::PairingFailed, 0},
        {THandStep::Pairing, 3, THandReason::TagRemoved, 0},
        {THandStep::Pairing, 4, THandReason::TagRemoved, 0},
        {THandStep::IssueCardRead, 4, THandReason::TagRemoved, 0},
        {THandStep::Pairing, 9, THandReason::ReaderStatus, 7},
        {THandStep::IssueCardRead, 2, THandReason::NoAnswer, 0},
        {THandStep::Clear, 257, THandReason::ReaderStatus, 255},
        {THandStep::CardRead, 5, THandReason::ReaderStatus, 3},
    };
    for (const auto& c : cases) {
        // The trace names a failing row by step and code, as in 4/9, because the rows have no
        // names of their own.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.Step)) + "/" + std::to_string(c.Code));
        const THandDeviceOutcome outcome{false, "", c.Step, c.Code};
        EXPECT_EQ(ReasonOf(outcome), c.Reason);
        EXPECT_EQ(ReaderStatusOf(outcome), c.ReaderStatus);
    }
    // A successful outcome is built without step and code, so Ok has to follow from the success
    // flag alone.
    EXPECT_EQ(ReasonOf({true, "0A1B2C3D"}), THandReason::Ok);
}

TEST(HandReasonTest, EveryReasonHasItsTokenAndBothTexts)
{
    // The loop relies on the enumerators running from 0 to RequestIdReused without a gap. A reason
    // added behind RequestIdReused is not visited until this bound is moved.
    for (int i = 0; i <= static_cast<int>(THandReason::RequestIdReused); ++i) {
        const auto reason = static_cast<THandReason>(i);
        SCOPED_TRACE(ReasonToken(reason));
        EXPECT_FALSE(std::string(ReasonToken(reason)).empty());
        EXPECT_NE(ReasonText(reason, TAnswerLanguage::Chinese), ReasonText(reason, TAnswerLanguage::English));
        EXPECT_EQ(ReasonOfToken(ReasonToken(reason)), reason);
    }
    // Tokens are matched exactly: another case, an underscore for the hyphen or a trailing blank
    // yields no reason.
    for (const char* notAToken : {"", "OK", "no_tag", "ok "})
        EXPECT_EQ(ReasonOfToken(notAToken), std::nullopt) << notAToken;
    EXPECT_EQ(ReasonText(THandReason::ReaderStatus, TAnswerLanguage::English, 12), "the reader reported status 12");
    // Without the status the text also loses the blank before the number, so nothing trails at its
    // end.
    EXPECT_EQ(ReasonTextWithoutStatus(THandReason::ReaderStatus, TAnswerLanguage::English),
              "the reader reported status");
    EXPECT_EQ(ReasonTextWithoutStatus(THandReason::ReaderStatus, TAnswerLanguage::Chinese), "读卡器报告状态");
    EXPECT_EQ(ReasonTextWithoutStatus(THandReason::NoTag, TAnswerLanguage::Chinese),
              ReasonText(THandReason::NoTag, TAnswerLanguage::Chinese));
    // The log entry joins token and Chinese text, and here the number follows the text directly,
    // with no blank.
    EXPECT_EQ(ReasonLogEntry(THandReason::ReaderStatus, 12), "原因:reader-status 读卡器报告状态12");
}

TEST(HandReasonTest, OnlyAWaitGivenUpIsAbandonedAndNeverTheReadersFault)
{
    // This loop stops at Stopping, so a reason declared after it is not looked at here.
    for (int i = 0; i <= static_cast<int>(THandReason::Stopping); ++i) {
        const auto reason = static_cast<THandReason>(i);
        const bool givenUp = reason == THandReason::RequesterGone || reason == THandReason::Stopping;
        EXPECT_EQ(IsAbandoned(reason), givenUp) << ReasonToken(reason);
        EXPECT_FALSE(givenUp && IsReaderFault(reason)) << ReasonToken(reason);
    }
    EXPECT_EQ(ReasonLogEntry(THandReason::RequesterGone, 0),
              "原因:requester-gone 请求方在等待手牌时断开了连接，未执行操作");
}

TEST(HandReasonTest, PmsClientBlamesTheReaderExactlyWhenTheServerDoes)
{
    for (int i = 0; i <= static_cast<int>(THandReason::RequestIdReused); ++i) {
        const auto reason = static_cast<THandReason>(i);
        // The client gets only the token, in the fourth field, so its own reading of that token is
        // compared with the server's enum for each reason.
        TAnswer answer{"500", "读手牌卡失败", "", ReasonToken(reason), "", ""};
        EXPECT_EQ(ReaderOrServerAtFault(answer), IsReaderFault(reason)) << ReasonToken(reason);
    }
    // With an empty reason, the result code 500 alone must not put the blame on the reader or the
    // server.
    EXPECT_FALSE(ReaderOrServerAtFault(TAnswer{"500", "读手牌卡失败", "", "", "", ""})) << "no reason given";
}

}  // namespace
