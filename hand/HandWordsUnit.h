#pragma once
#include <cstdint>
#include <string>

#include "hand/HandOperationUnit.h"
#include "hand/HandReasonUnit.h"
#include "register/HandRegisterReportUnit.h"

// The words people read for hand operations, in both languages, written once for every place that shows them:
// the status page, the window's register (手牌记录) and the register listings. How long something lasted is
// common/DurationTextUnit's.

// "发手牌", "读手牌", "注销手牌"; "issue", "read", "erase".
const char* OperationTitle(THandOperationKind kind, TAnswerLanguage language);
// The title of a register row's operation (HandOperationName(), or RepeatOperationName: "重复请求", "repeat");
// the name itself when it names none.
std::string OperationTitleOfName(const std::string& operationName, TAnswerLanguage language);
// "成功" / "失败"; "ok" / "failed".
const char* ResultTitle(bool ok, TAnswerLanguage language);
// A register row's reason (ReasonToken()) as text; the token itself when it is none.
std::string ReasonTitleOfToken(const std::string& token, TAnswerLanguage language);
// These words for a register row's operation, result and reason.
TRegisterRowWords RegisterRowWords(TAnswerLanguage language);
