#pragma once
#include "interface/KindDescriptorUnit.h"

inline constexpr TInterfaceKind ikMember{3};

// The member-card kind.
extern const TKindDescriptor MemberKind;
