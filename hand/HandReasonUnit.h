#pragma once
#include <cstdint>
#include <string>

// Why a hand operation ended as it did: one value per outcome, each with a stable English token and a
// Chinese and an English text, all in one table in HandReasonUnit.cpp.
enum class THandReason {
    Ok,
    NoReader,         // library code 1: no reader found
    NoAnswer,         // library code 2: no answer in time, or an answer to another command
    NoTag,            // the card login was refused: no tag on the reader, or a tag of another system
    ReaderStatus,     // library code 2 + s: the reader answered with status s
    PairingFailed,    // the tag's hand code could not be read before an issue
    NoDevice,         // the program holds no hand device
    TimedOutWaiting,  // no tag answered within the wait asked for
    TagRemoved,       // the tag left the reader between the steps of an issue
};

// The language of an answer's ReasonText ([Server] AnswerLanguage).
enum class TAnswerLanguage { Chinese, English };

// "ok", "no-reader", ...: stable, for programs.
const char* ReasonToken(THandReason reason);
// The reason's text for people; readerStatus is the s of ReaderStatus and is ignored for the others.
std::string ReasonText(THandReason reason, TAnswerLanguage language, int32_t readerStatus = 0);
// True for the reasons that are the reader's, the program's or the host's fault rather than the tag's or
// the guest's (no-reader, no-answer, reader-status, no-device).
bool IsReaderFault(THandReason reason);
