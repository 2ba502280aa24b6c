#pragma once
#include "hand/BaseHandUnit.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// The hand device over the reader library libKX720Reader.so. One process-wide device lock is held over
// each whole operation that calls the library, so calls from any thread never interleave on the reader.
class TKX720Hand : public TBaseHand {
public:
    // showOptionDialog shows the hand option dialog; leave it empty where there is no window.
    explicit TKX720Hand(std::function<void()> showOptionDialog = {});

    void ShowOptionDialog() override;
    // Greets the reader; logs whether it was found. Card operations work without it.
    bool OpenPort() override;
    // Does nothing: the library sounds the reader itself.
    void Beep() override;
    // Releases the reader if the last OpenPort found it; always true.
    bool ClosePort() override;

    // Logs in on the reader and releases it again: the library's code, 0 when the reader answered.
    // No sound, no tag touched, nothing logged.
    static int32_t LoginAndRelease();

    // Eight upper-case hexadecimal digits, the bytes in buffer order.
    static std::string HandNumberText(const std::array<uint8_t, 4>& cardId);

protected:
    // Pairs the tag with its hand code; the number is the card number read afterwards, also on a failed
    // pairing, and stays empty only when the hand code could not be read.
    THandDeviceOutcome DoIssueHand(THandTry attempt) override;
    // The card number, or none on failure.
    THandDeviceOutcome DoReadHand(THandTry attempt) override;
    // Clears the card; its number, or none on failure.
    THandDeviceOutcome DoEraseHand(THandTry attempt) override;

private:
    // One card-number call (ReadRFID or ClearCard) under the device lock, with its log texts.
    THandDeviceOutcome RunCardNumberCall(int32_t (*call)(uint8_t*), THandStep step, THandTry attempt,
                                         const char* failureText, const char* successText);

    std::function<void()> FShowOptionDialog;
};
