#pragma once
#include "interface/KindDescriptorUnit.h"

inline constexpr TInterfaceKind ikPolice{2};

// The police (guest registration) kind.
extern const TKindDescriptor PoliceKind;
