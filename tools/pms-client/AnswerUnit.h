#pragma once
// The fields of a hand response, as kx720-pms reads and shows them.
#include <optional>
#include <string>

struct TAnswer {
    std::string ResultCode;
    std::string ResultMessage;
    std::string HandNo;
    // Those of a detailed answer; "" when the server gives none.
    std::string Reason;
    std::string ReasonText;
    // When the server first gave this answer; only while it remembers answers for repeats, else "".
    std::string AnsweredAt;
};

// Nothing when the response is no XML document with a ResultCode under its root.
std::optional<TAnswer> ParseAnswer(const std::string& response);

// "ResultCode: …", "ResultMessage: …" and "HandNo: …" lines, "Reason: …" and "ReasonText: …" when the
// answer has a reason, and "AnsweredAt: …" when it has that. Control characters in the values are shown as escapes, so
// a server cannot add lines of its own or steer the terminal.
std::string AnswerLines(const TAnswer& answer);

// Whether the second answer to one request is the first one remembered: the same bytes, with the time
// of the first answer.
bool Remembered(const std::string& firstResponse, const std::string& secondResponse, const TAnswer& second);

// Whether the answer's reason puts the failure on the reader or the server (no-reader, no-answer,
// reader-status, no-device) rather than on the tag or the guest.
bool ReaderOrServerAtFault(const TAnswer& answer);
