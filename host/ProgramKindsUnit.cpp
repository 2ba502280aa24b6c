#include "host/ProgramKindsUnit.h"

#include "doorlock/DoorlockKindUnit.h"
#include "hand/HandKindUnit.h"
#include "member/MemberKindUnit.h"
#include "police/PoliceKindUnit.h"

namespace {

// The one place where the program chooses its kinds: a kind it holds is one line here.
const TKindDescriptor* const Kinds[] = {&DoorlockKind, &PoliceKind, &MemberKind, &HandKind};

}  // namespace

std::span<const TKindDescriptor* const> ProgramKinds()
{
    return Kinds;
}

const TKindDescriptor& ServedKind()
{
    return HandKind;
}

const TKindDescriptor* FindProgramKind(int32_t kind)
{
    for (const TKindDescriptor* descriptor : Kinds)
        if (descriptor->Kind == kind)
            return descriptor;
    return nullptr;
}
