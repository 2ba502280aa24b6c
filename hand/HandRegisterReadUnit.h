#pragma once
#include <vector>

#include "hand/HandRegisterTableUnit.h"
#include "hand/HandRegisterUnit.h"

// The register as it is read: the table's rows together with pending, the rows of answered operations that
// may not be stored yet (what waits in the running program's memory, or in its journal file), each row once.
// The table is read in pages of a bounded size, so a read holds a page at a time whatever the table holds.
// Pending rows the table does not hold yet are the newest: the last operation of a tag among them decides
// whether it is out. Both throw std::runtime_error as the table does.
void VisitRegisterRows(THandRegisterTable& table, std::vector<THandRegisterEntry> pending,
                       const THandRegisterQuery& query, const THandRowVisitor& visit);
void VisitRegisterTagsOut(THandRegisterTable& table, std::vector<THandRegisterEntry> pending,
                          const THandRegisterQuery& query, const TTagOutVisitor& visit);
