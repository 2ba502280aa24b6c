#pragma once
// The fields of a hand response, as kx720-pms reads and shows them.
#include <optional>
#include <string>

struct TAnswer {
    std::string ResultCode;
    std::string ResultMessage;
    std::string HandNo;
};

// Nothing when the response is no XML document with a ResultCode under its root.
std::optional<TAnswer> ParseAnswer(const std::string& response);

// "ResultCode: …", "ResultMessage: …" and "HandNo: …" lines. Control characters in the values are shown
// as escapes, so a server cannot add lines of its own or steer the terminal.
std::string AnswerLines(const TAnswer& answer);
