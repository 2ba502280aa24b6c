#include "hand/HandRegisterUnit.h"

THandRegister* HandRegister = nullptr;

std::vector<THandRegisterRow> THandRegister::Rows(const THandRegisterQuery& query)
{
    std::vector<THandRegisterRow> rows;
    VisitRows(query, [&rows](const std::string&, const THandRegisterRow& row) { rows.push_back(row); });
    return rows;
}

std::vector<TTagOut> THandRegister::TagsOut(const std::string& since)
{
    std::vector<TTagOut> tags;
    VisitTagsOut({since, ""}, [&tags](const std::string&, const TTagOut& tag) { tags.push_back(tag); });
    return tags;
}
