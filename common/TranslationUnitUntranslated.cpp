#include "common/TranslationUnit.h"

// The builds without message catalogues (the reader-only builds): every message stays English.

void InitTranslation() {}

std::string Tr(const char* message)
{
    return message;
}

std::string TrPlural(const char* singular, const char* plural, unsigned long count)
{
    return count == 1 ? singular : plural;
}
