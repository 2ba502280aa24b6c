#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/AnswerLanguageUnit.h"
#include "hand/BaseHandUnit.h"

// Why a hand operation ended as it did: one value per outcome, each with a stable English token and a
// Chinese and an English text, all in one table in HandReasonUnit.cpp.
enum class THandReason {
    Ok,
    NoReader,         // KX720_RC_NO_READER: no reader found
    NoAnswer,         // KX720_RC_NO_REPLY: no answer in time, or an answer to another command
    NoTag,            // the card login was refused: no tag on the reader, or a tag of another system
    ReaderStatus,     // KX720_RC_READER_STATUS + s: the reader answered with status s
    PairingFailed,    // the tag's hand code could not be read before an issue
    NoDevice,         // the program holds no hand device
    TimedOutWaiting,  // no tag answered within the wait asked for
    TagRemoved,       // the tag left the reader between the steps of an issue
    RequesterGone,    // the requester closed its connection during the wait: nothing carried out
    Stopping,         // the program stopped during the wait: nothing carried out
    RequestIdReused,  // the RequestID was answered for another operation: refused, the reader not touched
};

// "ok", "no-reader", ...: stable, for programs.
const char* ReasonToken(THandReason reason);
// The reason's text for people; readerStatus, the status the reader answered with, is shown by ReaderStatus
// only.
std::string ReasonText(THandReason reason, TAnswerLanguage language, int32_t readerStatus = 0);
// The reason's text where the reader's status is not known (a count of reasons, a register row): a status
// stands out of it.
std::string ReasonTextWithoutStatus(THandReason reason, TAnswerLanguage language);
// The reason whose ReasonToken() token is; nothing for any other text.
std::optional<THandReason> ReasonOfToken(const std::string& token);
// True for the reasons that are the reader's, the program's or the host's fault rather than the tag's or
// the guest's (no-reader, no-answer, reader-status, no-device).
bool IsReaderFault(THandReason reason);
// True for the reasons that end a wait without carrying the operation out and without an answer for the
// requester (requester-gone, stopping); they tell nothing of the reader.
bool IsAbandoned(THandReason reason);

// The one place where a device outcome becomes a reason: the library's code and the call that failed.
// KX720_RC_LOGIN_REFUSED and the reader's status 2 ("no tag") mean no tag answered: no-tag, or tag-removed
// after an issue's hand code was read. The refusal's code is also KX720_RC_READER_STATUS + 1; the login is the
// likelier.
THandReason ReasonOf(const THandDeviceOutcome& outcome);
// The status the reader answered with in a ReaderStatus outcome, else 0.
int32_t ReaderStatusOf(const THandDeviceOutcome& outcome);

// The log entry added after the device's: "原因:" with the token and the Chinese text.
std::string ReasonLogEntry(THandReason reason, int32_t readerStatus);
