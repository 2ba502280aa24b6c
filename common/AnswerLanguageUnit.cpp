/*
 * Maps the yes-or-no answer of MessagesInChinese to a TAnswerLanguage, asking again on each call.
 */
#include "common/AnswerLanguageUnit.h"

#include "common/TranslationUnit.h"

TAnswerLanguage MessagesLanguage()
{
    return MessagesInChinese() ? TAnswerLanguage::Chinese : TAnswerLanguage::English;
}
