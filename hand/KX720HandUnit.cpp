#include "hand/KX720HandUnit.h"

#include "admin/LogFileUnit.h"
#include "interface/ReaderTurnUnit.h"
#include "hand/HandReasonUnit.h"
#include "hand/ReaderOptionUnit.h"
#include "reader/shared/HexText.h"
#include "reader/include/kx720reader.h"

#include <mutex>

namespace {
// The library keeps one set of handles and buffers per process, so the lock is per process too; it
// gives the reader to the waiting requests in turn by peer.
TReaderTurn DeviceLock;
// True when the most recent OpenPort found the reader; guarded by DeviceLock.
bool ReaderOpened = false;

// A retry while waiting for a tag logs nothing when again no tag answered: the first try's entry stands
// for the wait.
void LogFailure(const THandDeviceOutcome& outcome, THandTry attempt, const std::string& entry)
{
    // Both conditions are needed: a retry that fails for another reason than a missing tag is news
    // and is logged.
    if (attempt == THandTry::Retry && ReasonOf(outcome) == THandReason::NoTag)
        return;
    AddLogEntry(entry);
}

}  // namespace

TKX720Hand::TKX720Hand(std::function<void()> showOptionDialog)
    : FShowOptionDialog(std::move(showOptionDialog))
{
}

void TKX720Hand::ShowOptionDialog()
{
    if (FShowOptionDialog)
        FShowOptionDialog();
}

bool TKX720Hand::OpenPort()
{
    std::lock_guard lock(DeviceLock);
    // Chosen before the first export (the option's check let only a name through); a reader that is not there
    // yet is taken once it is plugged in.
    SelectReader(ServedReaderName().c_str());
    ReaderOpened = OpenReader(1) != 0;
    if (!ReaderOpened) {
        AddLogEntry("USB接口未找到KX720读卡器!");
        return false;
    }
    AddLogEntry("端口打开成功");
    Beep();
    return true;
}

void TKX720Hand::Beep() {}

bool TKX720Hand::ClosePort()
{
    std::lock_guard lock(DeviceLock);
    if (ReaderOpened)
        CloseReader();
    return true;
}

int32_t TKX720Hand::LoginAndRelease()
{
    std::lock_guard lock(DeviceLock);
    const int32_t code = LoginCard();
    // When OpenPort found the reader it stays open here, because the library's handles are shared
    // by the whole process and closing them would cut off the device in use.
    if (!ReaderOpened)
        CloseReader();
    return code;
}

THandDeviceOutcome TKX720Hand::DoIssueHand(THandTry attempt)
{
    std::lock_guard lock(DeviceLock);
    std::array<uint8_t, 4> handCode{};
    if (const int32_t status = GetHandId(handCode.data()); status != KX720_RC_OK) {
        const THandDeviceOutcome outcome{false, "", THandStep::HandCode, status};
        LogFailure(outcome, attempt, "配对读手牌码失败，无法继续发卡");
        return outcome;
    }
    const int32_t pairingStatus = SetCard2(handCode.data());
    std::array<uint8_t, 4> cardId{};
    const int32_t readStatus = ReadRFID(cardId.data());
    THandDeviceOutcome outcome{true, HandNumberText(cardId)};
    if (pairingStatus != KX720_RC_OK || readStatus != KX720_RC_OK) {
        outcome.Ok = false;
        outcome.FailedStep = pairingStatus != KX720_RC_OK ? THandStep::Pairing : THandStep::IssueCardRead;
        outcome.Code = pairingStatus != KX720_RC_OK ? pairingStatus : readStatus;
        LogFailure(outcome, attempt, "配对手牌码发手牌失败" + std::to_string(outcome.Code));
        return outcome;
    }
    Beep();
    AddLogEntry("配对手牌码发手牌成功,卡号为:" + outcome.HandNo);
    return outcome;
}

THandDeviceOutcome TKX720Hand::DoReadHand(THandTry attempt)
{
    return RunCardNumberCall(ReadRFID, THandStep::CardRead, attempt, "读手牌失败", "读手牌成功,卡号为:");
}

THandDeviceOutcome TKX720Hand::DoEraseHand(THandTry attempt)
{
    return RunCardNumberCall(ClearCard, THandStep::Clear, attempt, "销手牌失败", "销手牌成功,卡号为:");
}

THandDeviceOutcome TKX720Hand::RunCardNumberCall(int32_t (*call)(uint8_t*), THandStep step, THandTry attempt,
                                                 const char* failureText, const char* successText)
{
    std::lock_guard lock(DeviceLock);
    std::array<uint8_t, 4> cardId{};
    if (const int32_t status = call(cardId.data()); status != KX720_RC_OK) {
        const THandDeviceOutcome outcome{false, "", step, status};
        LogFailure(outcome, attempt, failureText + std::to_string(status));
        return outcome;
    }
    THandDeviceOutcome outcome{true, HandNumberText(cardId)};
    Beep();
    AddLogEntry(successText + outcome.HandNo);
    return outcome;
}

// For example, the bytes 0A 1B 2C 3D become "0A1B2C3D"; leading zeros are kept, so the length does
// not vary.
std::string TKX720Hand::HandNumberText(const std::array<uint8_t, 4>& cardId)
{
    return kx720::HexText(cardId);
}
