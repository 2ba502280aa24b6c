#pragma once

// The two languages the program answers and shows its words in.
enum class TAnswerLanguage { Chinese, English };

// The language of the program's messages (the locale's, as common/TranslationUnit chose it).
TAnswerLanguage MessagesLanguage();
