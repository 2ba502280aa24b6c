#pragma once
#include <cstdint>

#include "interface/GlobalsUnit.h"

class QWidget;

// A kind's test command in the window: shows, over parent, what drives the kind's device by hand.
using TKindTestCommand = void (*)(QWidget* parent);

// Registers a kind's test command. The kind's test form unit holds one as a static object, so that the
// window library brings the test command of every kind it was built with and the window names none.
class TKindTestCommandRegistration {
public:
    TKindTestCommandRegistration(TInterfaceKind kind, TKindTestCommand command);
};

// The test command registered for kind, or null.
TKindTestCommand FindKindTestCommand(int32_t kind);
