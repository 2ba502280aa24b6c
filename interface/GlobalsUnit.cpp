/*
 * Defines the process-wide interface kind and two atomic flags, initially false.
 */
#include "interface/GlobalsUnit.h"

int32_t InterfaceKind = 0;
std::atomic<bool> KeepConnection{false};
std::atomic<bool> ServerStopping{false};
