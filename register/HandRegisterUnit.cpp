/*
 * Collects the visited rows and tags into vectors, which after a failed read hold what came before
 * it, and shortens long request IDs.
 */
#include "register/HandRegisterUnit.h"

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

std::string StoredRequestId(const std::string& requestId)
{
    if (requestId.size() <= MaxStoredRequestIdBytes)
        return requestId;
    // The sizeof counts the terminating zero, hence the 1 taken off. The mark is 3 bytes in UTF-8,
    // so 61 bytes remain, or fewer when byte 61 lies inside a character.
    size_t kept = MaxStoredRequestIdBytes - (sizeof CutRequestIdMark - 1);
    // Back to the first byte of a character, so that the stored text stays UTF-8.
    while (kept > 0 && (static_cast<unsigned char>(requestId[kept]) & 0xC0) == 0x80)
        --kept;
    return requestId.substr(0, kept) + CutRequestIdMark;
}
