#include "interface/KindTestCommandUnit.h"

#include <map>

namespace {

// Filled while the window library's objects are initialised, read-only afterwards. Made on first use, as the
// registrations run during static initialisation in an order no unit controls.
std::map<int32_t, TKindTestCommand>& TestCommands()
{
    static std::map<int32_t, TKindTestCommand> commands;
    return commands;
}

}  // namespace

TKindTestCommandRegistration::TKindTestCommandRegistration(TInterfaceKind kind, TKindTestCommand command)
{
    TestCommands()[kind] = command;
}

TKindTestCommand FindKindTestCommand(int32_t kind)
{
    const auto found = TestCommands().find(kind);
    return found == TestCommands().end() ? nullptr : found->second;
}
