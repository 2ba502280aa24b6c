#include "hand/KX720HandUnit.h"

#include "admin/LogFileUnit.h"
#include "interface/ReaderTurnUnit.h"
#include "reader/shared/HexText.h"
#include "reader/include/kx720reader.h"

#include <mutex>

namespace {
// The library keeps one set of handles and buffers per process, so the lock is per process too; it
// gives the reader to the waiting requests in turn by peer.
TReaderTurn DeviceLock;
// True when the most recent OpenPort found the reader; guarded by DeviceLock.
bool ReaderOpened = false;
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
    if (!ReaderOpened)
        CloseReader();
    return code;
}

bool TKX720Hand::DoIssueHand(std::string& handNo)
{
    std::lock_guard lock(DeviceLock);
    std::array<uint8_t, 4> handCode{};
    if (GetHandId(handCode.data()) != 0) {
        AddLogEntry("配对读手牌码失败，无法继续发卡");
        return false;
    }
    const int32_t pairingStatus = SetCard2(handCode.data());
    std::array<uint8_t, 4> cardId{};
    const int32_t readStatus = ReadRFID(cardId.data());
    handNo = HandNumberText(cardId);
    if (pairingStatus != 0 || readStatus != 0) {
        AddLogEntry("配对手牌码发手牌失败" + std::to_string(pairingStatus != 0 ? pairingStatus : readStatus));
        return false;
    }
    Beep();
    AddLogEntry("配对手牌码发手牌成功,卡号为:" + handNo);
    return true;
}

bool TKX720Hand::DoReadHand(std::string& handNo)
{
    return RunCardNumberCall(ReadRFID, "读手牌失败", "读手牌成功,卡号为:", handNo);
}

bool TKX720Hand::DoEraseHand(std::string& handNo)
{
    return RunCardNumberCall(ClearCard, "销手牌失败", "销手牌成功,卡号为:", handNo);
}

bool TKX720Hand::RunCardNumberCall(int32_t (*call)(uint8_t*), const char* failureText, const char* successText,
                                   std::string& handNo)
{
    std::lock_guard lock(DeviceLock);
    std::array<uint8_t, 4> cardId{};
    const int32_t status = call(cardId.data());
    if (status != 0) {
        AddLogEntry(failureText + std::to_string(status));
        return false;
    }
    handNo = HandNumberText(cardId);
    Beep();
    AddLogEntry(successText + handNo);
    return true;
}

std::string TKX720Hand::HandNumberText(const std::array<uint8_t, 4>& cardId)
{
    return kx720::HexText(cardId);
}
