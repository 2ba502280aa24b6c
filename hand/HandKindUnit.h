#pragma once
#include "interface/KindDescriptorUnit.h"

inline constexpr TInterfaceKind ikHand{4};

// The hand (wristband tag) kind.
extern const TKindDescriptor HandKind;
