#pragma once
#include <cstdint>
#include <span>

#include "interface/KindDescriptorUnit.h"

// The interface kinds this program holds, each described by its own folder.
std::span<const TKindDescriptor* const> ProgramKinds();

// The kind this program serves: what InterfaceKind is set to when its device is attached.
const TKindDescriptor& ServedKind();

// The program's kind of value kind, or null when it holds none.
const TKindDescriptor* FindProgramKind(int32_t kind);
