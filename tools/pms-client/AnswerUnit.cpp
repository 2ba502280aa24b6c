/*
 * Parses the server's response into a TAnswer, renders its fields as lines for the terminal, and
 * judges what an answer means for the repeat message and the exit code.
 */
#include "tools/pms-client/AnswerUnit.h"

#include <pugixml.hpp>

#include <set>

#include "common/VisibleTextUnit.h"

std::optional<TAnswer> ParseAnswer(const std::string& response)
{
    pugi::xml_document document;
    // UTF-8 is forced rather than detected from the bytes. An empty response fails here too,
    // having no document element.
    if (!document.load_buffer(response.data(), response.size(), pugi::parse_default, pugi::encoding_utf8))
        return std::nullopt;
    const pugi::xml_node root = document.document_element();
    // An empty ResultCode element still passes; only its absence is refused. The other fields may
    // be missing, since child_value then gives "".
    if (!root.child("ResultCode"))
        return std::nullopt;
    return TAnswer{root.child_value("ResultCode"), root.child_value("ResultMessage"), root.child_value("HandNo"),
                   root.child_value("Reason"),     root.child_value("ReasonText"),    root.child_value("AnsweredAt")};
}

std::string AnswerLines(const TAnswer& answer)
{
    std::string lines = "ResultCode: " + EscapeControls(answer.ResultCode) +
                        "\nResultMessage: " + EscapeControls(answer.ResultMessage) +
                        "\nHandNo: " + EscapeControls(answer.HandNo) + "\n";
    if (!answer.Reason.empty())
        lines +=
            "Reason: " + EscapeControls(answer.Reason) + "\nReasonText: " + EscapeControls(answer.ReasonText) + "\n";
    if (!answer.AnsweredAt.empty())
        lines += "AnsweredAt: " + EscapeControls(answer.AnsweredAt) + "\n";
    return lines;
}

bool Remembered(const std::string& firstResponse, const std::string& secondResponse, const TAnswer& second)
{
    // Equal bytes alone prove nothing: without AnsweredAt, a request carried out twice can give
    // the same text.
    return !second.AnsweredAt.empty() && firstResponse == secondResponse;
}

bool ReaderOrServerAtFault(const TAnswer& answer)
{
    // The protocol's reader and server reasons; every other one is the tag's or the guest's.
    static const std::set<std::string> faults = {"no-reader", "no-answer", "reader-status", "no-device"};
    return faults.count(answer.Reason) > 0;
}
