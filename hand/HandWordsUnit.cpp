#include "hand/HandWordsUnit.h"

#include <algorithm>

#include "common/TranslationUnit.h"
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

std::string OperationTitleOfName(const std::string& operationName, TAnswerLanguage language)
{
    for (const THandOperationKind kind : OperationKinds)
        if (operationName == HandOperationName(kind))
            return OperationTitle(kind, language);
    if (operationName == RepeatOperationName)
        return InEnglish(language) ? "repeat" : "重复请求";
    return operationName;
}

const char* ResultTitle(bool ok, TAnswerLanguage language)
{
    if (InEnglish(language))
        return ok ? "ok" : "failed";
    return ok ? "成功" : "失败";
}

std::string ReasonTitleOfToken(const std::string& token, TAnswerLanguage language)
{
    const std::optional<THandReason> reason = ReasonOfToken(token);
    return reason ? ReasonTextWithoutStatus(*reason, language) : token;
}

std::string DurationText(int64_t seconds, TAnswerLanguage language)
{
    seconds = std::max<int64_t>(0, seconds);
    const int64_t days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60;
    const bool english = InEnglish(language);
    const auto part = [english](int64_t count, const char* englishUnit, const char* chineseUnit) {
        return std::to_string(count) + (english ? englishUnit : chineseUnit);
    };
    if (days)
        return part(days, "d", "天") + " " + part(hours, "h", "小时");
    if (hours)
        return part(hours, "h", "小时") + " " + part(minutes, "min", "分");
    if (minutes)
        return part(minutes, "min", "分");
    return part(seconds, "s", "秒");
}

TAnswerLanguage MessagesLanguage()
{
    return MessagesInChinese() ? TAnswerLanguage::Chinese : TAnswerLanguage::English;
}
