#include "tools/pms-client/AnswerUnit.h"

#include <pugixml.hpp>

#include "common/VisibleTextUnit.h"

std::optional<TAnswer> ParseAnswer(const std::string& response)
{
    pugi::xml_document document;
    if (!document.load_buffer(response.data(), response.size(), pugi::parse_default, pugi::encoding_utf8))
        return std::nullopt;
    const pugi::xml_node root = document.document_element();
    if (!root.child("ResultCode"))
        return std::nullopt;
    return TAnswer{root.child_value("ResultCode"), root.child_value("ResultMessage"), root.child_value("HandNo")};
}

std::string AnswerLines(const TAnswer& answer)
{
    return "ResultCode: " + EscapeControls(answer.ResultCode) +
           "\nResultMessage: " + EscapeControls(answer.ResultMessage) + "\nHandNo: " + EscapeControls(answer.HandNo) +
           "\n";
}
