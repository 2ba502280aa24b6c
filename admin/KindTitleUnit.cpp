/*
 * Defines the single process-wide title string, which starts out empty.
 */
#include "admin/KindTitleUnit.h"

std::string KindTitle;
