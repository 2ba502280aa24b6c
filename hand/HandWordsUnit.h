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
// "成功" / "失败"; "ok" / "failed".
const char* ResultTitle(bool ok, TAnswerLanguage language);
// These words for a register row's operation (OperationTitle, or "重复请求" / "repeat" for a repeat; the stored
// name itself when it names none), result (ResultTitle) and reason (its text; the stored token itself when it
// is none).
TRegisterRowWords RegisterRowWords(TAnswerLanguage language);
