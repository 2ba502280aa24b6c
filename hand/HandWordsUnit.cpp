#include "hand/HandWordsUnit.h"

#include "hand/HandRepeatUnit.h"

namespace {

bool InEnglish(TAnswerLanguage language)
{
    return language == TAnswerLanguage::English;
}

constexpr THandOperationKind OperationKinds[] = {THandOperationKind::Issue, THandOperationKind::Read,
                                                 THandOperationKind::Erase};

}  // namespace

const char* OperationTitle(THandOperationKind kind, TAnswerLanguage language)
{
    switch (kind) {
    case THandOperationKind::Issue:
        return InEnglish(language) ? "issue" : "发手牌";
    case THandOperationKind::Erase:
        return InEnglish(language) ? "erase" : "注销手牌";
    case THandOperationKind::Read:
        break;
    }
    return InEnglish(language) ? "read" : "读手牌";
}

const char* ResultTitle(bool ok, TAnswerLanguage language)
{
    if (InEnglish(language))
        return ok ? "ok" : "failed";
    return ok ? "成功" : "失败";
}

namespace {

std::string OperationTitleOfName(const std::string& operationName, TAnswerLanguage language)
{
    for (const THandOperationKind kind : OperationKinds)
        if (operationName == HandOperationName(kind))
            return OperationTitle(kind, language);
    if (operationName == RepeatOperationName)
        return InEnglish(language) ? "repeat" : "重复请求";
    return operationName;
}

std::string ReasonTitleOfToken(const std::string& token, TAnswerLanguage language)
{
    const std::optional<THandReason> reason = ReasonOfToken(token);
    return reason ? ReasonTextWithoutStatus(*reason, language) : token;
}

}  // namespace

TRegisterRowWords RegisterRowWords(TAnswerLanguage language)
{
    return {.Operation = [language](const std::string& name) { return OperationTitleOfName(name, language); },
            .Result = [language](bool ok) { return std::string(ResultTitle(ok, language)); },
            .Reason = [language](const std::string& token) { return ReasonTitleOfToken(token, language); }};
}
