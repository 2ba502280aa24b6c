#pragma once
#include "interface/KindDescriptorUnit.h"

inline constexpr TInterfaceKind ikDoorlock{1};

// The door-lock kind.
extern const TKindDescriptor DoorlockKind;
