#pragma once
#include <functional>

#include "register/HandRegisterTableUnit.h"
#include "register/HandRegisterUnit.h"

// Gives each row of an answered operation that may not be stored yet (what waits in the running program's
// memory, or in its journal file) to the visitor.
using TPendingRows = std::function<void(const std::function<void(const THandRegisterEntry& entry)>& visit)>;

// The register as it is read: the table's rows together with the pending ones, each row once. The table is read
// in pages of a bounded size, and of the pending rows only what the read needs is kept (for a limited read, at
// most its limit), so a read holds little whatever the table and the pending rows hold. Pending rows the table
// does not hold yet are the newest: the last operation of a tag among them decides whether it is out. Both throw
// std::runtime_error as the table does.
void VisitRegisterRows(THandRegisterTable& table, const TPendingRows& pending, const THandRegisterQuery& query,
                       const THandRowVisitor& visit);
void VisitRegisterTagsOut(THandRegisterTable& table, const TPendingRows& pending, const THandRegisterQuery& query,
                          const TTagOutVisitor& visit);
